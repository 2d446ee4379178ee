// The body of a PUT to an entertainment area that starts or ends its stream.
#pragma once

#include <string>

std::string StreamActivationBody(bool active);
// The same for an entertainment configuration of the newer API.
std::string ConfigurationActionBody(bool start);
