#include "PackageFiles.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

const char* HostValueName(HostValue value) {
  switch (value) {
    case HostValue::Byte: return "one byte";
    case HostValue::Int32: return "32-bit int";
    case HostValue::Float32: return "32-bit float";
    case HostValue::Text: return "text";
  }
  return "?";
}

std::optional<HostValue> HostValueOf(const std::string& type, const std::string& option) {
  if (type == "bool") return HostValue::Byte;
  if (type == "text" || type == "ipaddress" || type == "action") return HostValue::Text;
  if (type == "enum" || type == "integer" || type == "rangeofnum") return HostValue::Int32;
  if (type == "slider") return option == "int" ? HostValue::Int32 : HostValue::Float32;
  if (type == "number") return HostValue::Float32;
  return std::nullopt;
}

namespace {

std::string Attribute(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

}  // namespace

bool ParseSettingsXml(const std::string& text, SettingsFile* out, std::string* error) {
  tinyxml2::XMLDocument document;
  if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    *error = document.ErrorStr();
    return false;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || std::string(root->Name()) != "settings") {
    *error = "the root element is not <settings>";
    return false;
  }
  for (const tinyxml2::XMLElement* category = root->FirstChildElement(); category;
       category = category->NextSiblingElement()) {
    if (std::string(category->Name()) != "category") {
      *error = "line " + std::to_string(category->GetLineNum()) + ": <" + category->Name() +
               "> where a <category> belongs";
      return false;
    }
    const std::string categoryLabel = Attribute(category, "label");
    out->categoryLabels.push_back(categoryLabel);
    for (const tinyxml2::XMLElement* element = category->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
      if (std::string(element->Name()) != "setting") {
        *error = "line " + std::to_string(element->GetLineNum()) + ": <" + element->Name() +
                 "> inside a category";
        return false;
      }
      DeclaredSetting setting;
      setting.category = categoryLabel;
      setting.id = Attribute(element, "id");
      setting.type = Attribute(element, "type");
      setting.label = Attribute(element, "label");
      setting.option = Attribute(element, "option");
      setting.range = Attribute(element, "range");
      if (const char* value = element->Attribute("default")) setting.defaultValue = value;
      setting.line = element->GetLineNum();
      out->settings.push_back(setting);
    }
  }
  return true;
}

std::optional<SliderRange> ParseRange(const std::string& range) {
  SliderRange result;
  double* parts[] = {&result.min, &result.step, &result.max};
  const char* cursor = range.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    *parts[i] = std::strtod(cursor, &end);
    if (end == cursor) return std::nullopt;
    if (i < 2) {
      if (*end != ',') return std::nullopt;
      ++end;
    } else if (*end != '\0') {
      return std::nullopt;
    }
    cursor = end;
  }
  return result;
}

namespace {

// The text of a quoted po string: "..." with \" and \\ and \n escapes.
bool Unquote(const std::string& line, size_t from, std::string* out) {
  const size_t open = line.find('"', from);
  if (open == std::string::npos) return false;
  std::string text;
  for (size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      text += next == 'n' ? '\n' : next;
    } else if (c == '"') {
      if (line.find_first_not_of(" \t\r", i + 1) != std::string::npos) return false;
      *out = text;
      return true;
    } else {
      text += c;
    }
  }
  return false;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool ParsePoStrings(const std::string& text, std::map<int, std::string>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // An entry is msgctxt, msgid, msgstr; a quoted line alone continues the
  // field before it.
  std::optional<int> context;
  std::string* field = nullptr;
  std::string msgid;
  std::string ignored;
  auto finish = [&]() -> bool {
    if (!context) return true;
    if (out->count(*context) != 0) {
      *error = "the id #" + std::to_string(*context) + " is given twice";
      return false;
    }
    (*out)[*context] = msgid;
    context.reset();
    return true;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    std::string value;
    if (line.empty() || line[0] == '#') {
      field = nullptr;
      continue;
    }
    if (StartsWith(line, "msgctxt ")) {
      if (!finish()) return false;
      if (!Unquote(line, 7, &value) || value.size() < 2 || value[0] != '#') {
        *error = where + "msgctxt is not \"#<number>\"";
        return false;
      }
      char* end = nullptr;
      const long id = std::strtol(value.c_str() + 1, &end, 10);
      if (*end != '\0') {
        *error = where + "msgctxt is not \"#<number>\"";
        return false;
      }
      context = static_cast<int>(id);
      msgid.clear();
      field = nullptr;
    } else if (StartsWith(line, "msgid ")) {
      if (!Unquote(line, 5, &value)) {
        *error = where + "unterminated msgid";
        return false;
      }
      msgid = value;
      field = &msgid;
    } else if (StartsWith(line, "msgstr ")) {
      if (!Unquote(line, 6, &value)) {
        *error = where + "unterminated msgstr";
        return false;
      }
      field = &ignored;
    } else if (line[0] == '"') {
      if (!field || !Unquote(line, 0, &value)) {
        *error = where + "a quoted line that continues nothing";
        return false;
      }
      *field += value;
    } else {
      *error = where + "not a po line: " + line;
      return false;
    }
  }
  return finish();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PackageDir() { return GLOWTIDE_PACKAGE_DIR; }
std::string SettingsXmlPath() { return PackageDir() + "/resources/settings.xml"; }
std::string StringsPoPath() {
  return PackageDir() + "/resources/language/resource.language.en_gb/strings.po";
}
