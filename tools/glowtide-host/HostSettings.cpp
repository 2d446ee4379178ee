#include "HostSettings.h"

#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "SettingsDeclaration.h"

namespace {

// The match is exact, including case, and the first row wins. The result points into the caller's
// table, so it is valid only as long as that table.
const SettingRow* FindRow(const SettingRow* table, size_t count, const std::string& key) {
  for (size_t i = 0; i < count; ++i) {
    if (key == table[i].key) return &table[i];
  }
  return nullptr;
}

std::string KnownKeys(const SettingRow* table, size_t count) {
  std::string keys;
  for (size_t i = 0; i < count; ++i) {
    // Keys that are not read are left out of the hint, although TypeSetting accepts them.
    if (table[i].type == SettingType::NotRead) continue;
    if (!keys.empty()) keys += ", ";
    keys += table[i].key;
  }
  return keys;
}

}  // namespace

bool TypeSetting(const SettingRow* table, size_t count, const std::string& key,
                 const std::string& value, TypedSetting* out, std::string* error) {
  const SettingRow* row = FindRow(table, count, key);
  if (!row) {
    *error =
        "unknown setting \"" + key + "\"; the plug-in's settings are: " + KnownKeys(table, count);
    return false;
  }
  TypedSetting setting;
  // A person writes the truth values as they please: yes, On, FALSE.
  if (!ParseSettingText(row->type, value, TruthWords::Spoken, &setting)) {
    switch (row->type) {
      case SettingType::Bool:
        *error = "setting " + key + " is true or false, not \"" + value + "\"";
        break;
      case SettingType::Int:
        *error = "setting " + key + " is a whole number, not \"" + value + "\"";
        break;
      default: *error = "setting " + key + " is a number, not \"" + value + "\""; break;
    }
    return false;
  }
  setting.key = key;
  *out = setting;
  return true;
}

bool ParseSetArgument(const SettingRow* table, size_t count, const std::string& argument,
                      TypedSetting* out, std::string* error) {
  // Only the first equals sign splits, so "a=b=c" gives key "a" and value "b=c". "key=" passes an
  // empty value, while "=x" has no key and is refused.
  size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "--set takes key=value, not \"" + argument + "\"";
    return false;
  }
  return TypeSetting(table, count, argument.substr(0, equals), argument.substr(equals + 1), out,
                     error);
}

namespace {

// The <settings> element of a file, or null with the reason; `what` names the
// file in the reason.
const tinyxml2::XMLElement* SettingsRoot(tinyxml2::XMLDocument* document, const std::string& path,
                                         const std::string& what, std::string* error) {
  if (document->LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    *error = "cannot read " + what + " " + path + ": " + document->ErrorStr();
    return nullptr;
  }
  // The element belongs to the document, so the caller must keep the document alive while using
  // it.
  const tinyxml2::XMLElement* root = document->FirstChildElement("settings");
  if (!root) *error = what + " " + path + " has no <settings> element";
  return root;
}

}  // namespace

bool ReadSettingsFile(const SettingRow* table, size_t count, const std::string& path,
                      std::vector<TypedSetting>* out, std::string* error) {
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLElement* root = SettingsRoot(&document, path, "settings file", error);
  if (!root) return false;
  // Cleared only once the root is found: an unreadable file leaves the old list, while a bad entry
  // further on leaves those read before it.
  out->clear();
  for (const tinyxml2::XMLElement* entry = root->FirstChildElement("setting"); entry;
       entry = entry->NextSiblingElement("setting")) {
    const char* id = entry->Attribute("id");
    if (!id) {
      *error = "settings file " + path + ": a <setting> on line " +
               std::to_string(entry->GetLineNum()) + " has no id";
      return false;
    }
    // The attribute wins whenever it is present, even as value="". Otherwise the element's text is
    // used, and an element with neither counts as an empty value, which suits a text setting but
    // is refused for a bool or a number.
    const char* value = entry->Attribute("value");
    if (!value) value = entry->GetText();
    TypedSetting setting;
    std::string reason;
    if (!TypeSetting(table, count, id, value ? value : "", &setting, &reason)) {
      *error =
          "settings file " + path + " line " + std::to_string(entry->GetLineNum()) + ": " + reason;
      return false;
    }
    out->push_back(setting);
  }
  return true;
}

namespace {

SettingType TypeOfHostValue(HostValue value) {
  switch (value) {
    case HostValue::Byte: return SettingType::Bool;
    case HostValue::Int32: return SettingType::Int;
    case HostValue::Float32: return SettingType::Float;
    case HostValue::Text: return SettingType::Text;
  }
  // Reached only by a value outside the enumerators, which is then treated as text.
  return SettingType::Text;
}

}  // namespace

bool ReadDeclaredDefaults(const std::string& path, std::vector<TypedSetting>* out,
                          std::string* error) {
  SettingsFile declaration;
  std::string reason;
  if (!LoadSettingsXml(path, &declaration, &reason)) {
    *error = "cannot read settings declaration " + path + ": " + reason;
    return false;
  }
  out->clear();
  for (const DeclaredSetting& entry : declaration.settings) {
    if (entry.id.empty()) continue;  // separators and labels carry no value
    const std::string where =
        "settings declaration " + path + " line " + std::to_string(entry.line);
    // Typed by the declared control alone, as the host does.
    const std::optional<HostValue> passed = HostValueOf(entry.type, entry.option);
    // Reading stops instead of assuming a type, because values are passed on as untyped pointers
    // and both sides must agree on what lies behind them.
    if (!passed) {
      *error = where + ": \"" + entry.id + "\" has control type \"" + entry.type +
               "\", whose value type is not known";
      return false;
    }
    // A table of one row lets TypeSetting apply its usual checks to a declared key. The row
    // borrows the id's characters from the declaration, which outlives it. A missing default
    // becomes an empty value, so a bool or number control without one is refused.
    const SettingRow row{entry.id.c_str(), TypeOfHostValue(*passed), nullptr};
    TypedSetting setting;
    if (!TypeSetting(&row, 1, entry.id, entry.defaultValue.value_or(""), &setting, &reason)) {
      *error = where + ": " + reason;
      return false;
    }
    out->push_back(setting);
  }
  return true;
}

// Formats by the setting's type and reads only the field that belongs to it. A setting that is not
// read shows its key without the value.
std::string DescribeSetting(const TypedSetting& setting) {
  switch (setting.type) {
    case SettingType::Bool:
      return setting.key + " = " + (setting.boolValue ? "true" : "false") + " (bool)";
    case SettingType::Int: return setting.key + " = " + std::to_string(setting.intValue) + " (int)";
    case SettingType::Float: {
      char text[64];
      // %g gives six significant digits, so 0.1f prints as 0.1 and not with the extra digits that
      // widening to double brings out.
      std::snprintf(text, sizeof text, "%g", static_cast<double>(setting.floatValue));
      return setting.key + " = " + text + " (float)";
    }
    case SettingType::Text:
      // A secret, like the bridge user: shown as set, never as it is.
      if (setting.key == "bridgeClientKey") {
        // An empty key is still shown as "", so the log tells whether one was set.
        return setting.key + (setting.text.empty() ? " = \"\"" : " = ***") + " (text)";
      }
      return setting.key + " = \"" + setting.text + "\" (text)";
    case SettingType::NotRead: break;
  }
  return setting.key + " (not read)";
}
