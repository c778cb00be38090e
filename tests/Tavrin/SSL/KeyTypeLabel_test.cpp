/*
 * Checks how key-type IDs become readable labels, which IDs are refused and with what text, and
 * that the offered default-key types agree with those labels. The last test compares the constants
 * with to_label itself, so a label changed in one place only would fail here.
 */
#include "Tavrin/SSL/KeyTypeLabel.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/SSL/DefaultKey/Constants.hpp"

namespace K = Tavrin::SSL::KeyTypeLabel;
namespace C = Tavrin::SSL::DefaultKey::Constants;
using std::string;

namespace {

TEST(KeyTypeLabel, LabelsOfKnownTypes) {
  // Only the first two parts, split at the dash, choose the label, and the algorithm name is
  // matched without regard to case.
  struct Case {
    const char* id;
    const char* label;
  } cases[] = {
      {"rsa-2048", "RSA, 2048-bit"},
      {"rsa-4096", "RSA, 4096-bit"},
      {"ecdsa-prime256v1", "ECDSA, P-256 (prime256v1)"},
      {"ecdsa-secp384r1", "ECDSA, P-384 (secp384r1)"},
      {"ECDSA-secp384r1", "ECDSA, P-384 (secp384r1)"},
      // A third part is ignored.
      {"ecdsa-prime256v1-extra-more", "ECDSA, P-256 (prime256v1)"},
      {"rsa-2048-x", "RSA, 2048-bit"},
  };
  for (const auto& c : cases) EXPECT_EQ(K::to_label(c.id), c.label) << c.id;
}

TEST(KeyTypeLabel, UnknownTypesRaise) {
  // Two messages are possible. A known algorithm with a missing or unknown second part gives the
  // invalid-ID text, as does an empty ID; an unknown algorithm such as "dsa" gives "Unknown type".
  struct Case {
    const char* id;
    string message;
  } cases[] = {
      {"rsa", K::_invalid_type_msg("rsa")},    {"rsa-", K::_invalid_type_msg("rsa-")},
      {"", K::_invalid_type_msg("")},          {"ecdsa-secp521r1", K::_invalid_type_msg("ecdsa-secp521r1")},
      {"dsa-1024", "Unknown type (dsa-1024)"},
  };
  for (const auto& c : cases) {
    try {
      K::to_label(c.id);
      ADD_FAILURE() << c.id << " has a label";
    } catch (const Tavrin::Exceptions::InvalidParameter& e) {
      // Looks for the message as a part of the exception's text, so added context around it does
      // not matter.
      EXPECT_NE(Tavrin::get_string_no_id(e).find(c.message), string::npos)
          << c.id << ": " << Tavrin::get_string_no_id(e);
    }
  }
  EXPECT_EQ(K::_invalid_type_msg("x-y"), "Invalid key-type ID “x-y”.");
}

TEST(DefaultKeyConstants, OfferedTypesWithLabelsAndDescriptions) {
  // Set beforehand so that a change of errno inside the call would show.
  errno = EPERM;
  const auto flat = C::OPTIONS_AND_LABELS();
  EXPECT_EQ(errno, EPERM);
  // The list alternates ID and label, four pairs in all: for i = 1 the ID is at index 2 and its
  // label at 3.
  ASSERT_EQ(flat.size(), 8u);
  const char* ids[] = {"rsa-2048", "ecdsa-secp384r1", "ecdsa-prime256v1", "rsa-4096"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(flat[2 * i], ids[i]);
    EXPECT_EQ(flat[2 * i + 1], K::to_label(ids[i]));
  }
  const auto descriptions = C::KEY_DESCRIPTIONS();
  ASSERT_EQ(descriptions.size(), 4u);
  for (const char* id : ids) EXPECT_FALSE(descriptions.at(id).empty()) << id;
  // The one phrase with an argument has it filled in.
  EXPECT_NE(descriptions.at("rsa-4096").find("prime256v1 curve"), string::npos)
      << descriptions.at("rsa-4096");
  // A placeholder left in the text would mean the argument was never put in.
  EXPECT_EQ(descriptions.at("rsa-4096").find("[_1]"), string::npos);
}

}  // namespace
