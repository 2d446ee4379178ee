// For tests that call the subsystems directly rather than through the module:
// binds the code's own HostHelper to the helper stand-in and makes it `gHostHelper`,
// so that what the code logs can be read back. Unbinds on destruction.
#pragma once

#include <string>

#include "HostModule.h"
#include "legacy/HostHelper.h"
#include "legacy/HostInterface.h"

class BoundHostLog {
 public:
  BoundHostLog() {
    m_bound = stub.Load(m_base);
    if (m_bound) stub.Reset();
    m_bound = m_bound && helper.RegisterMe(&m_handle);
    if (m_bound) gHostHelper = &helper;
  }
  ~BoundHostLog() {
    if (gHostHelper == &helper) gHostHelper = nullptr;
  }
  BoundHostLog(const BoundHostLog&) = delete;
  BoundHostLog& operator=(const BoundHostLog&) = delete;

  bool Bound() const { return m_bound; }

 private:
  std::string m_base = HostBaseDir();
  AddonHostHandle m_handle{m_base.c_str()};
  bool m_bound = false;

 public:
  HelperStub stub;    // what was logged
  HostHelper helper;  // the binding under test's `gHostHelper`
};
