#include "BridgeIdentity.h"

#include <json/json.h>

#include "BridgeJson.h"

namespace hue {

std::string ConfigJson(const BridgeIdentity& identity) {
  Json::Value config(Json::objectValue);
  config["name"] = identity.name;
  config["datastoreversion"] = "163";
  config["swversion"] = identity.swVersion;
  config["apiversion"] = identity.apiVersion;
  config["mac"] = identity.mac;
  config["bridgeid"] = identity.bridgeId;
  config["factorynew"] = false;
  config["replacesbridgeid"] = Json::nullValue;
  config["modelid"] = identity.modelId;
  config["starterkitid"] = "";
  return Compact(config);
}

std::string DescriptionXml(const BridgeIdentity& identity, const std::string& address) {
  std::string serial = identity.bridgeId.substr(0, 6) + identity.bridgeId.substr(10);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
         "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
         "<URLBase>http://" +
         address +
         "/</URLBase>\n"
         "<device>\n"
         "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>\n"
         "<friendlyName>" +
         identity.name + " (" + address.substr(0, address.find(':')) +
         ")</friendlyName>\n"
         "<manufacturer>Signify</manufacturer>\n"
         "<modelName>Philips hue bridge</modelName>\n"
         "<modelNumber>" +
         identity.modelId +
         "</modelNumber>\n"
         "<serialNumber>" +
         serial +
         "</serialNumber>\n"
         "<UDN>uuid:2f402f80-da50-11e1-9b23-" +
         serial +
         "</UDN>\n"
         "</device>\n"
         "</root>\n";
}

}  // namespace hue
