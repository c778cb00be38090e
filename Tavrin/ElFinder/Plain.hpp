// Tavrin::ElFinder plain road: the client's file objects of a listing written from the listing's
// records (Tavrin::API::Fileman::Records) straight into the answer's JSON text, without the Map
// form of either. The objects are those of the Map conversions in Tavrin/ElFinder.hpp, field for
// field and byte for byte; their Map form (to_json_value) is those conversions' output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/JSON/Coder.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::ElFinder {

class FileObjectList : public Object, public JSON::Coder::Appender {
 public:
  // Parents: the tree's objects, except that the home folder's own entry is the volume's root
  // as open shows it.
  enum class Command { Open, Search, Tree, Parents };

  // The objects of the records for a command; `home_name`: the home folder's display name.
  FileObjectList(std::shared_ptr<const API::Fileman::Records> records, Command command,
                 std::string home_name);
  // The objects of several listings' records in one list, in the given order.
  FileObjectList(std::vector<std::shared_ptr<const API::Fileman::Records>> parts, Command command,
                 std::string home_name);

  // The current folder's object of an open (the record of the first listing marked isparent);
  // empty when none.
  Map cwd() const;
  std::size_t size() const;

  void append_json(std::string& out) const override;
  Value to_json_value() const override;
  std::string class_name() const override { return "Tavrin::ElFinder::FileObjectList"; }

 private:
  // Appends the object of one record, with the separator before it unless it is the first.
  void append_object(std::string& out, const API::Fileman::FileRecord& r, bool& first) const;

  std::vector<std::shared_ptr<const API::Fileman::Records>> parts_;
  Command command_;
  std::string home_name_;
};

}  // namespace Tavrin::ElFinder
