#include "params/state_document.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "params/text_encoding.h"

namespace varnolith::plugins {

namespace {

using Json = nlohmann::json;  // std::map objects: keys come out in ascending byte order

constexpr std::size_t kPlayRecordEntry = kPlayRecord;

// One top-level value as the reader keeps it: its type and, for scalars, its number.
struct Scalar {
  enum class Type { Missing, Boolean, Integer, Unsigned, Float, Other };
  Type type = Type::Missing;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0.0;
};

// The library's numeric conversion to a 32-bit integer (floats truncated toward zero, booleans
// 1/0, a missing key 0), except that a value outside the 32-bit range is refused: the library
// would wrap an integer into a different number and its float cast is undefined there.
bool readInt32(const Scalar& value, std::int32_t& out) noexcept {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  switch (value.type) {
    case Scalar::Type::Missing:
      out = 0;
      return true;
    case Scalar::Type::Boolean:
      out = value.integer != 0 ? 1 : 0;
      return true;
    case Scalar::Type::Integer:
      if (value.integer < kMin || value.integer > kMax) return false;
      out = static_cast<std::int32_t>(value.integer);
      return true;
    case Scalar::Type::Unsigned:
      if (value.unsignedInteger > static_cast<std::uint64_t>(kMax)) return false;
      out = static_cast<std::int32_t>(value.unsignedInteger);
      return true;
    case Scalar::Type::Float: {
      const double d = std::trunc(value.real);
      if (!(d >= static_cast<double>(kMin) && d <= static_cast<double>(kMax))) return false;
      out = static_cast<std::int32_t>(d);
      return true;
    }
    default:
      return false;
  }
}

// Reads the four keys as the parser meets them, without building a tree: the library's tree
// allocates in its (noexcept) destructor, which would end the host's process when memory runs
// out. A key given twice counts with its last value, as in the library's tree.
class StateReader {
 public:
  using Json = nlohmann::json;

  bool null() { return scalar(Scalar{Scalar::Type::Other}); }
  bool boolean(bool value) { return scalar(Scalar{Scalar::Type::Boolean, value ? 1 : 0}); }
  bool number_integer(Json::number_integer_t value) { return scalar(Scalar{Scalar::Type::Integer, value}); }
  bool number_unsigned(Json::number_unsigned_t value) {
    return scalar(Scalar{Scalar::Type::Unsigned, 0, value});
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return scalar(Scalar{Scalar::Type::Float, 0, 0, value});
  }
  bool string(Json::string_t& value) { return scalar(Scalar{Scalar::Type::Other}, &value); }
  bool binary(Json::binary_t&) { return scalar(Scalar{Scalar::Type::Other}); }
  bool start_object(std::size_t) {
    if (depth_ == 0) topIsObject = true;
    if (depth_ >= 1) scalar(Scalar{Scalar::Type::Other});
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 1 && key_ == Key::Parameters) {
      parametersArray = true;
      parametersBad = false;
      parameterCount = 0;
      inParameters_ = true;
    } else if (depth_ >= 1) {
      scalar(Scalar{Scalar::Type::Other});
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    if (--depth_ == 1) inParameters_ = false;
    return true;
  }
  bool key(Json::string_t& name) {
    if (depth_ == 1) {
      key_ = name == "schema"       ? Key::Schema
             : name == "kind"       ? Key::Kind
             : name == "parameters" ? Key::Parameters
             : name == "path"       ? Key::Path
                                    : Key::Other;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool topIsObject = false;
  Scalar schema;
  Scalar kind;
  bool parametersArray = false;  // "parameters" is there and an array
  bool parametersBad = false;    // an entry that is not a number in 0..1
  std::size_t parameterCount = 0;
  StateValues values{};
  Scalar path;  // Other with pathIsString for a string
  bool pathIsString = false;
  std::string pathText;

 private:
  enum class Key { Other, Schema, Kind, Parameters, Path };

  // A value that is not a container opening, or a container seen from its parent's side.
  bool scalar(const Scalar& value, const Json::string_t* text = nullptr) {
    if (depth_ == 2 && inParameters_) {
      readEntry(value);
    } else if (depth_ == 1) {
      switch (key_) {
        case Key::Schema: schema = value; break;
        case Key::Kind: kind = value; break;
        case Key::Parameters: parametersArray = false; break;
        case Key::Path:
          path = value;
          pathIsString = text != nullptr;
          if (text) pathText = *text;
          break;
        case Key::Other: break;
      }
    }
    return true;
  }

  void readEntry(const Scalar& value) {
    double v = 0.0;
    switch (value.type) {  // booleans are no numbers here
      case Scalar::Type::Integer: v = static_cast<double>(value.integer); break;
      case Scalar::Type::Unsigned: v = static_cast<double>(value.unsignedInteger); break;
      case Scalar::Type::Float: v = value.real; break;
      default: parametersBad = true;
    }
    if (!std::isfinite(v) || v < 0.0 || v > 1.0) parametersBad = true;
    if (parameterCount < kParameterSlots) values[parameterCount] = v;
    ++parameterCount;
  }

  int depth_ = 0;
  Key key_ = Key::Other;
  bool inParameters_ = false;
};

StateRefusal readPath(const StateReader& reader, std::u16string& path) {
  if (reader.path.type == Scalar::Type::Missing) {
    path.clear();
    return StateRefusal::None;
  }
  if (!reader.pathIsString) return StateRefusal::Path;
  if (!utf8ToUtf16(reader.pathText, path)) return StateRefusal::Path;
  if (path.size() > kMaxPathUnits) return StateRefusal::Path;
  // A NUL cannot be part of a file name; the file system would see a shorter path than we store.
  if (path.find(u'\0') != std::u16string::npos) return StateRefusal::Path;
  return StateRefusal::None;
}

// Empties a tree of containers of scalars (depth 2 at most) so that destroying it frees without
// allocating: the library's destructor moves the children of a non-empty container into a heap
// stack first, and it is noexcept.
class EmptiedOnExit {
 public:
  explicit EmptiedOnExit(Json& value) noexcept : value_(value) {}
  EmptiedOnExit(const EmptiedOnExit&) = delete;
  EmptiedOnExit& operator=(const EmptiedOnExit&) = delete;
  ~EmptiedOnExit() {
    if (value_.is_object()) {
      for (auto& child : value_.get_ref<Json::object_t&>()) emptyShallow(child.second);
      value_.get_ref<Json::object_t&>().clear();
    } else if (value_.is_array()) {
      for (auto& child : value_.get_ref<Json::array_t&>()) emptyShallow(child);
      value_.get_ref<Json::array_t&>().clear();
    }
  }

 private:
  static void emptyShallow(Json& value) noexcept {
    if (value.is_object()) value.get_ref<Json::object_t&>().clear();
    if (value.is_array()) value.get_ref<Json::array_t&>().clear();
  }
  Json& value_;
};

}  // namespace

std::string buildStateDocument(std::int32_t kind, const StateValues& values, std::u16string_view path) {
  std::string utf8Path = utf16ToUtf8(path);
  std::replace(utf8Path.begin(), utf8Path.end(), '\\', '/');

  Json document = Json::object();
  EmptiedOnExit documentEmptied(document);
  document["kind"] = kind;
  // Filled in place: a filled array held apart would be destroyed with its children if the
  // insertion failed.
  Json& parameters = document["parameters"];
  parameters = Json::array();
  parameters.get_ref<Json::array_t&>().reserve(kParameterSlots);
  for (std::size_t i = 0; i < kParameterSlots; ++i) {
    if (i == kPlayRecordEntry) {
      // A saved module never starts playing or recording on load.
      parameters.push_back(0);
    } else {
      // The store never holds a non-finite value; should one appear, keep the document readable.
      const double v = std::isfinite(values[i]) ? values[i] : 0.0;
      parameters.push_back(v);
    }
  }
  document["path"] = std::move(utf8Path);
  document["schema"] = kStateSchema;
  // Compact, raw UTF-8; utf16ToUtf8 always yields valid UTF-8, so `replace` never changes a byte
  // and only guarantees that dumping cannot throw.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StateReadResult readStateDocument(std::string_view text, std::int32_t ownKind) noexcept {
  StateReadResult result;
  try {
    // Strict: no comments, nothing but whitespace after the one value; the parser also refuses
    // trailing commas and invalid UTF-8 inside strings.
    StateReader reader;
    if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return result;
    }
    if (!reader.topIsObject) {
      result.refusal = StateRefusal::NotObject;
      return result;
    }
    std::int32_t schema = 0;
    if (!readInt32(reader.schema, schema) || schema != kStateSchema) {
      result.refusal = StateRefusal::Schema;
      return result;
    }
    std::int32_t kind = 0;
    if (!readInt32(reader.kind, kind) || kind != ownKind) {
      result.refusal = StateRefusal::Kind;
      return result;
    }
    if (!reader.parametersArray || reader.parametersBad || reader.parameterCount != kParameterSlots) {
      result.refusal = StateRefusal::Parameters;
      return result;
    }
    result.document.values = reader.values;
    result.refusal = readPath(reader, result.document.path);
    return result;
  } catch (...) {
    // Only allocation can throw here; a document we cannot hold is not accepted.
    result.refusal = StateRefusal::Parse;
    result.document = StateDocument{};
    return result;
  }
}

}  // namespace varnolith::plugins
