#include "protocol/StreamActivation.h"

std::string StreamActivationBody(bool active) {
  return active ? "{\"stream\":{\"active\":true}}" : "{\"stream\":{\"active\":false}}";
}

std::string ConfigurationActionBody(bool start) {
  return start ? "{\"action\":\"start\"}" : "{\"action\":\"stop\"}";
}
