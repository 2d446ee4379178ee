#include "protocol/StreamActivation.h"

std::string StreamActivationBody(bool active) {
  return active ? "{\"stream\":{\"active\":true}}" : "{\"stream\":{\"active\":false}}";
}
