#include <nlohmann/json.hpp>

#include "orvale/base/json_string.hpp"
#include "triage/imported_cache.hpp"

namespace orvale::app {
namespace {

using Json = nlohmann::json;

// Reads the record straight into its sets, without building a document: records grow to
// hundreds of thousands of strings. Values under other keys are walked over.
class ImportedRecordReader final : public nlohmann::json_sax<Json> {
 public:
  ImportedCache::Entry entry;
  bool sawDigests = false;
  bool sawIdentifiers = false;

  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t) override { return other(); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool binary(binary_t&) override { return false; }

  bool string(string_t& value) override {
    if (depth_ == 2 && target_) {
      target_->insert(target_->end(), std::move(value));
      return true;
    }
    return other();
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (!other()) return false;
    ++depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    // A repeated key takes the last value, as a document would.
    pending_ = nullptr;
    if (name == "sha256s") {
      pending_ = &entry.sha256s;
      sawDigests = true;
    } else if (name == "localIdentifiers") {
      pending_ = &entry.localIdentifiers;
      sawIdentifiers = true;
    }
    if (pending_) pending_->clear();
    return true;
  }

  bool end_object() override {
    --depth_;
    return true;
  }

  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the record is an object
    if (depth_ == 1 && pending_) {
      target_ = pending_;
      pending_ = nullptr;
    } else if (!other()) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool end_array() override {
    if (--depth_ == 1) target_ = nullptr;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Any value that is not a string inside one of the two arrays; the arrays themselves must be
  // arrays.
  bool other() {
    if (depth_ == 0) return false;
    if (depth_ == 1 && pending_) return false;
    if (depth_ == 2 && target_) return false;
    return true;
  }

  int depth_ = 0;
  std::set<std::string>* pending_ = nullptr;  // the key just read names this set
  std::set<std::string>* target_ = nullptr;   // the array being read fills this set
};

bool appendArray(std::string& out, const std::set<std::string>& values) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    if (!base::appendJSONString(out, value)) return false;
  }
  out += ']';
  return true;
}

}  // namespace

std::optional<ImportedCache::Entry> ImportedCache::decode(std::string_view json) {
  ImportedRecordReader reader;
  if (!Json::sax_parse(json.begin(), json.end(), &reader)) return std::nullopt;
  if (!reader.sawDigests || !reader.sawIdentifiers) return std::nullopt;
  return std::move(reader.entry);
}

std::optional<std::string> ImportedCache::encode(const Entry& entry) {
  std::string out;
  std::size_t size = 40;
  for (const auto& value : entry.sha256s) size += value.size() + 3;
  for (const auto& value : entry.localIdentifiers) size += value.size() + 3;
  out.reserve(size);
  out += "{\"sha256s\":";
  if (!appendArray(out, entry.sha256s)) return std::nullopt;
  out += ",\"localIdentifiers\":";
  if (!appendArray(out, entry.localIdentifiers)) return std::nullopt;
  out += '}';
  return out;
}

}  // namespace orvale::app
