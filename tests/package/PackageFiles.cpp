#include "PackageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <tinyxml2.h>

// Reads three numbers in the order min, step, max: "0,5,255" gives min 0, step 5, max 255. Blanks
// before a number are accepted because strtod skips them; a blank before a comma or after the last
// number is not.
std::optional<SliderRange> ParseRange(const std::string& range) {
  SliderRange result;
  double* parts[] = {&result.min, &result.step, &result.max};
  const char* cursor = range.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    *parts[i] = std::strtod(cursor, &end);
    // strtod leaves end at the start when it finds no number, as in "0,,255".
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
  // Callers pass the index of the blank after the keyword, or 0 for a continuation line.
  const size_t open = line.find('"', from);
  if (open == std::string::npos) return false;
  std::string text;
  for (size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    // Taking the next character here keeps an escaped quote from ending the string.
    if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      text += next == 'n' ? '\n' : next;
    } else if (c == '"') {
      // Only blanks, tabs and a carriage return may follow the closing quote, so files with CRLF
      // line ends still pass.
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

// Reads line by line and stores an entry only when the next msgctxt or the end of the text shows
// that it is complete, because msgid may continue over several lines. A catalogue header has no
// msgctxt and is therefore dropped. On failure out may already hold the entries before the bad
// one.
bool ParsePoStrings(const std::string& text, std::map<int, std::string>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // An entry is msgctxt, msgid, msgstr; a quoted line alone continues the
  // field before it.
  std::optional<int> context;
  // The text that a continuation line is appended to; null when there is nothing to continue.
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
      // A blank or comment line ends the field, so a quoted line after it is an error.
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
      // The rest must be digits to the end: "#30000" gives 30000, "#30x" is refused.
      if (*end != '\0') {
        *error = where + "msgctxt is not \"#<number>\"";
        return false;
      }
      context = static_cast<int>(id);
      // Without this an entry lacking a msgid would inherit the text of the one before.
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
      // Translations are parsed for their form but not kept; their continuation lines need
      // somewhere to go.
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
  // The last entry has no msgctxt after it, so it is stored here, and a repeated id in it is found
  // only now.
  return finish();
}

// A file that cannot be opened gives an empty string, the same as an empty file; callers test for
// that.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PackageDir() { return GLOWTIDE_PACKAGE_DIR; }
std::string SettingsXmlPath() { return PackageDir() + "/resources/settings.xml"; }
std::string Kodi20SettingsXmlPath() { return PackageDir() + "/kodi/resources/settings.xml"; }
std::string StringsPoPath() {
  return PackageDir() + "/language/resource.language.en_gb/strings.po";
}

std::map<std::string, std::vector<std::string>> EnumValueLabels(const std::string& xmlText) {
  std::map<std::string, std::vector<std::string>> labels;
  tinyxml2::XMLDocument document;
  if (document.Parse(xmlText.c_str(), xmlText.size()) != tinyxml2::XML_SUCCESS) return labels;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return labels;
  for (const tinyxml2::XMLElement* category = root->FirstChildElement("category"); category;
       category = category->NextSiblingElement("category")) {
    for (const tinyxml2::XMLElement* setting = category->FirstChildElement("setting"); setting;
         setting = setting->NextSiblingElement("setting")) {
      const char* type = setting->Attribute("type");
      const char* id = setting->Attribute("id");
      if (type == nullptr || id == nullptr || std::string(type) != "enum") continue;
      const char* values = setting->Attribute("lvalues");
      // Creates the element before looking at the values, so an enum without choices appears with
      // an empty list instead of being absent.
      std::vector<std::string>& out = labels[id];
      std::stringstream list(values ? values : "");
      for (std::string label; std::getline(list, label, '|');) out.push_back(label);
    }
  }
  return labels;
}

namespace {

std::optional<std::string> ChildText(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
  if (child == nullptr) return std::nullopt;
  return std::string(child->GetText() ? child->GetText() : "");
}

std::optional<SliderRange> ConstraintRange(const tinyxml2::XMLElement* constraints) {
  if (constraints == nullptr) return std::nullopt;
  const std::optional<std::string> min = ChildText(constraints, "minimum");
  const std::optional<std::string> step = ChildText(constraints, "step");
  const std::optional<std::string> max = ChildText(constraints, "maximum");
  if (!min || !step || !max) return std::nullopt;
  return ParseRange(*min + "," + *step + "," + *max);
}

void ReadKodi20Setting(const tinyxml2::XMLElement* element, Kodi20SettingsFile* out) {
  Kodi20Setting setting;
  const char* id = element->Attribute("id");
  const char* type = element->Attribute("type");
  const char* label = element->Attribute("label");
  setting.id = id ? id : "";
  setting.type = type ? type : "";
  setting.label = label ? label : "";
  setting.defaultValue = ChildText(element, "default");
  const tinyxml2::XMLElement* constraints = element->FirstChildElement("constraints");
  setting.range = ConstraintRange(constraints);
  const tinyxml2::XMLElement* options =
      constraints ? constraints->FirstChildElement("options") : nullptr;
  for (const tinyxml2::XMLElement* option = options ? options->FirstChildElement("option")
                                                    : nullptr;
       option; option = option->NextSiblingElement("option")) {
    const char* optionLabel = option->Attribute("label");
    setting.optionLabels.push_back(optionLabel ? optionLabel : "");
    setting.optionValues.push_back(option->GetText() ? option->GetText() : "");
  }
  setting.line = element->GetLineNum();
  const char* help = element->Attribute("help");
  setting.help = help ? help : "";
  setting.hidden = ChildText(element, "visible") == std::optional<std::string>("false");
  if (const tinyxml2::XMLElement* control = element->FirstChildElement("control")) {
    const char* controlType = control->Attribute("type");
    const char* controlFormat = control->Attribute("format");
    setting.controlType = controlType ? controlType : "";
    setting.controlFormat = controlFormat ? controlFormat : "";
    setting.formatLabel = ChildText(control, "formatlabel");
  }
  if (constraints != nullptr) {
    setting.minimumText = ChildText(constraints, "minimum").value_or("");
    setting.stepText = ChildText(constraints, "step").value_or("");
  }
  out->settings.push_back(setting);
}

}  // namespace

bool ParseKodi20SettingsXml(const std::string& text, Kodi20SettingsFile* out, std::string* error) {
  tinyxml2::XMLDocument document;
  if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    *error = document.ErrorStr();
    return false;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr || std::string(root->Name()) != "settings" ||
      root->Attribute("version", "1") == nullptr) {
    *error = "the root is not <settings version=\"1\">";
    return false;
  }
  const tinyxml2::XMLElement* section = root->FirstChildElement("section");
  if (section == nullptr) {
    *error = "no <section>";
    return false;
  }
  for (const tinyxml2::XMLElement* category = section->FirstChildElement("category"); category;
       category = category->NextSiblingElement("category")) {
    const char* categoryLabel = category->Attribute("label");
    out->groupLabels.push_back(categoryLabel ? categoryLabel : "");
    for (const tinyxml2::XMLElement* group = category->FirstChildElement("group"); group;
         group = group->NextSiblingElement("group")) {
      if (const char* groupLabel = group->Attribute("label"))
        out->groupLabels.push_back(groupLabel);
      for (const tinyxml2::XMLElement* setting = group->FirstChildElement("setting"); setting;
           setting = setting->NextSiblingElement("setting")) {
        ReadKodi20Setting(setting, out);
      }
    }
  }
  return true;
}

const Kodi20SettingsFile& Kodi20Declared() {
  static const Kodi20SettingsFile file = [] {
    Kodi20SettingsFile parsed;
    std::string error;
    const std::string text = ReadWholeFile(Kodi20SettingsXmlPath());
    if (text.empty() || !ParseKodi20SettingsXml(text, &parsed, &error)) {
      ADD_FAILURE() << Kodi20SettingsXmlPath() << ": "
                    << (text.empty() ? "empty or missing" : error);
    }
    return parsed;
  }();
  return file;
}
