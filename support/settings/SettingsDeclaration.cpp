/*
 * Turns settings XML into a flat list in document order, each entry carrying its category's label,
 * and maps control types to value kinds. The two entry points differ only in where tinyxml2 gets
 * its text; a shared walk then checks the shape and fills the result. The walk appends as it goes,
 * so a failure leaves the entries read before it in the output, and a reused output grows.
 */
#include "SettingsDeclaration.h"

#include <tinyxml2.h>

const char* HostValueName(HostValue value) {
  switch (value) {
    case HostValue::Byte: return "one byte";
    case HostValue::Int32: return "32-bit int";
    case HostValue::Float32: return "32-bit float";
    case HostValue::Text: return "text";
  }
  return "?";
}

// Matching is exact and case-sensitive. Only a slider consults `option`: "int" gives Int32, while
// "float" or an empty option gives Float32.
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
  // An absent attribute comes back as null, which std::string must not be built from; absent and
  // empty read alike here.
  const char* value = element->Attribute(name);
  return value ? value : "";
}

bool ReadDocument(const tinyxml2::XMLDocument& document, SettingsFile* out, std::string* error) {
  const tinyxml2::XMLElement* root = document.RootElement();
  // A document can parse and still have no root element, for instance when it holds only a
  // comment.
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
      // Stays optional, unlike the attributes above, so an empty default remains distinct from
      // none.
      if (const char* value = element->Attribute("default")) setting.defaultValue = value;
      setting.line = element->GetLineNum();
      out->settings.push_back(setting);
    }
  }
  return true;
}

}  // namespace

bool ParseSettingsXml(const std::string& text, SettingsFile* out, std::string* error) {
  tinyxml2::XMLDocument document;
  if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    *error = document.ErrorStr();
    return false;
  }
  return ReadDocument(document, out, error);
}

bool LoadSettingsXml(const std::string& path, SettingsFile* out, std::string* error) {
  tinyxml2::XMLDocument document;
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    *error = document.ErrorStr();
    return false;
  }
  return ReadDocument(document, out, error);
}
