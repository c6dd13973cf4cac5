// The host's container of hardware instances: the plug-in adds its instance, the host
// selects one by name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SimHwInstance.h"
#include "SimObject.h"

namespace hostsim {

class SimInstanceContainer final
    : public SimObject<SimInstanceContainer, HWcommon::IHw_InstanceEnumeration, HWcommon::IHw_InstanceAddition> {
 public:
  ~SimInstanceContainer() override;

  unsigned int GetNumHwInstances() override;
  AcfResult GetHwInstance(unsigned int index, HWcommon::IHw_Instance** out) override;
  AcfResult SelectHwInstance(const char* name, unsigned int index) override;
  AcfResult GetSelectedHwInstance(HWcommon::IHw_Instance** out) override;
  bool IsHwInstanceSelected() override;
  AcfResult AddHwInstance(const char* familyName, const char* instanceName, const char* fileName, int32_t value,
                          const _acfUID& compId) override;

  // Test hooks: an instance added by hand (another family or name than the plug-in's), and
  // a failure code for every later AddHwInstance (0: none).
  void addInstance(const std::string& family, const std::string& name, const _acfUID& compId);
  void failAddWith(AcfResult code);
  // Number of AddHwInstance calls (failed ones included).
  int addCalls() const;
  // The instance at index, with a reference; empty past the end.
  ACFPtr<SimHwInstance> instance(unsigned int index) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<SimHwInstance*> m_instances;  // each held with a reference
  int m_selected = -1;
  AcfResult m_addFailure = ACF_OK;
  int m_addCalls = 0;
};

}  // namespace hostsim
