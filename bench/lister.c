/* A hand-written folder lister, the yardstick of bench/connector.sh: the least work that gives a
 * client what the connector's open gives. It reads the folder's names, takes each entry's status
 * relative to the folder's descriptor, looks up the owner's name (memoized), encodes the path
 * hash, and writes one JSON object per entry into one buffer that goes out in one write.
 *
 *   lister FOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* buf;
/* len never exceeds cap. Code that stores into buf directly must first reserve its worst case. */
static size_t len, cap;

static void reserve(size_t n) {
  if (len + n <= cap) return;
  while (len + n > cap) cap = cap ? cap * 2 : 1 << 16;
  /* Growth may move the block, so no pointer into buf may be kept across a reserve. Capacity
     starts at 65536 and doubles: with 65530 bytes used, asking for 10 more gives 131072. */
  buf = realloc(buf, cap);
  if (!buf) exit(1);
}
static void put(const char* s, size_t n) {
  reserve(n);
  memcpy(buf + len, s, n);
  len += n;
}
static void puts_(const char* s) {
  put(s, strlen(s));
}
static void put_num(long long v) {
  char tmp[24];
  put(tmp, (size_t)snprintf(tmp, sizeof tmp, "%lld", v));
}
static void put_str(const char* s) {
  /* Six bytes per character covers the longest escape, plus two for the quotes. The NUL that
     sprintf adds after a final control character lands in the closing quote's byte and is then
     overwritten. */
  reserve(2 + 6 * strlen(s));
  buf[len++] = '"';
  /* Reading as unsigned keeps UTF-8 bytes above 0x7F out of the control-character branch; they are
     copied as they are. */
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      buf[len++] = '\\';
      buf[len++] = (char)*p;
    } else if (*p < 0x20) {
      len += (size_t)sprintf(buf + len, "\\u%04x", *p);
    } else {
      buf[len++] = (char)*p;
    }
  }
  buf[len++] = '"';
}
/* Encodes "dir/name" as URL-safe base64 without padding: "a/b" becomes "YS9i". A path that does
   not fit the local buffer yields an empty string. */
static void put_hash(const char* dir, const char* name) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  char path[8192];
  int n = snprintf(path, sizeof path, "%s/%s", dir, name);
  if (n < 0 || (size_t)n >= sizeof path) n = 0;
  reserve((size_t)n / 3 * 4 + 8);
  buf[len++] = '"';
  int i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (unsigned char)path[i] << 16 | (unsigned char)path[i + 1] << 8 | (unsigned char)path[i + 2];
    for (int s = 18; s >= 0; s -= 6) buf[len++] = alphabet[(v >> s) & 63];
  }
  /* One leftover byte gives two characters, two leftover bytes give three. */
  if (n - i) {
    unsigned v = (unsigned char)path[i] << 16 | (n - i == 2 ? (unsigned char)path[i + 1] << 8 : 0);
    buf[len++] = alphabet[(v >> 18) & 63];
    buf[len++] = alphabet[(v >> 12) & 63];
    if (n - i == 2) buf[len++] = alphabet[(v >> 6) & 63];
  }
  buf[len++] = '"';
}

static uid_t last_uid = (uid_t)-1;
static char last_name[256];
/* Remembers just the latest uid, which suits folders whose entries share an owner. The returned
   buffer is overwritten when the uid changes, so use it at once. An unknown uid gives an empty
   name. */
static const char* owner(uid_t uid) {
  if (uid != last_uid) {
    struct passwd* pw = getpwuid(uid);
    snprintf(last_name, sizeof last_name, "%s", pw ? pw->pw_name : "");
    last_uid = uid;
  }
  return last_name;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lister FOLDER\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? NULL : fdopendir(fd);
  if (!d) {
    perror(argv[1]);
    return 1;
  }
  puts_("{\"files\":[");
  int first = 1;
  struct dirent* e;
  while ((e = readdir(d))) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    /* An entry that vanished since readdir is skipped, and a symlink is described itself, not its
       target. The comma comes after this check, so a skipped entry leaves no stray separator. */
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!first) puts_(",");
    first = 0;
    puts_("{\"name\":");
    put_str(e->d_name);
    puts_(",\"hash\":");
    put_hash(argv[1], e->d_name);
    puts_(",\"dir\":");
    put_num(S_ISDIR(st.st_mode));
    puts_(",\"size\":");
    put_num((long long)st.st_size);
    puts_(",\"ts\":");
    put_num((long long)st.st_mtime);
    puts_(",\"owner\":");
    put_str(owner(st.st_uid));
    puts_(",\"read\":");
    /* Tests the owner's mode bit, not whether the caller can read the entry. */
    put_num((st.st_mode & 0400) != 0);
    puts_(",\"write\":");
    put_num((st.st_mode & 0200) != 0);
    puts_("}");
  }
  puts_("]}");
  closedir(d);
  /* Usually one pass; a short write resumes at the first unsent byte. */
  for (size_t off = 0; off < len;) {
    ssize_t n = write(1, buf + off, len - off);
    if (n <= 0) return 1;
    off += (size_t)n;
  }
  return 0;
}
