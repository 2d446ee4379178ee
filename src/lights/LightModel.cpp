#include "lights/LightModel.h"

LightModel::LightModel() : m_requests(m_groups), m_reaction(m_groups, m_requests) {}
