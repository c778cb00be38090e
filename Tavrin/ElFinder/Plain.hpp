// Tavrin::ElFinder plain road: the client's file objects of a listing written from the listing's
// records (Tavrin::API::Fileman::Records) straight into the answer's JSON text, without the Map
// form of either. The objects are those of the Map conversions in Tavrin/ElFinder.hpp, field for
// field and byte for byte; their Map form (to_json_value) is those conversions' output.
#pragma once

#include <memory>
#include <string>

#include "Tavrin/API/Fileman.hpp"
#include "Tavrin/JSON/Coder.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::ElFinder {

class FileObjectList : public Object, public JSON::Coder::Appender {
 public:
  enum class Command { Open, Search, Tree };

  // The objects of the records for a command; `home_name`: the home folder's display name.
  FileObjectList(std::shared_ptr<const API::Fileman::Records> records, Command command,
                 std::string home_name);

  // The current folder's object of an open (the record marked isparent); empty when none.
  Map cwd() const;
  std::size_t size() const { return records_->records.size(); }

  void append_json(std::string& out) const override;
  Value to_json_value() const override;
  std::string class_name() const override { return "Tavrin::ElFinder::FileObjectList"; }

 private:
  std::shared_ptr<const API::Fileman::Records> records_;
  Command command_;
  std::string home_name_;
};

}  // namespace Tavrin::ElFinder
