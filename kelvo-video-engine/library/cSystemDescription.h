#pragma once
// A description of the machine a stream runs on (processors, graphics processors, the
// operating system's kernel release), read once at construction and written as one JSON
// object.
#include <cstdint>
#include <string>
#include <vector>

namespace qarn::oru {

class cSystemDescription {
 public:
  cSystemDescription();
  virtual ~cSystemDescription();

  // The model names of the machine's Apple graphics processors, in registry order.
  std::vector<std::string> listAvailableGpus();

  std::vector<std::string> getAvailableGPUs();
  std::string getProcessorName();
  std::string getProcessorArchitecture();
  std::string getOperatingSystem();
  int getNumberOfLogicalCores();
  bool getIsNvidiaAvailable();

  void setAvailableGPUs(std::vector<std::string> gpus);
  void setProcessorName(std::string name);
  void setProcessorArchitecture(std::string architecture);
  void setNumberOfLogicalCores(int cores);
  void setIsNvidiaAvailable(bool available);
  void setOperatingSystem(std::string operatingSystem);

  // {"availableGPUs":[...],"numberOfLogicalCores":N,"nvidiaAvailable":false,
  //  "operatingSystem":"...","processorArchitecture":"...","processorName":"..."}
  // on one line, without white space or line end.
  std::string getHardwareSpecs();

 private:
  std::vector<std::string> mAvailableGPUs;
  std::string mProcessorName;
  std::string mProcessorArchitecture;
  int32_t mNumberOfLogicalCores = 0;
  bool mIsNvidiaAvailable = false;
  std::string mOperatingSystem;
};

}  // namespace qarn::oru
