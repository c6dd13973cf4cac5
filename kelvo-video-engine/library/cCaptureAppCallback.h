#pragma once

namespace qarn::oru {

// The "need-data" and "enough-data" handlers an app source's owner wants connected.
class cCaptureAppCallback {
 public:
  // Declared without arguments; the pipeline casts it to the app source's signal form.
  typedef void (*tAppSrcCallback)(void);

  virtual ~cCaptureAppCallback();

  bool setNeedDataCallback(tAppSrcCallback callback, void* userData);
  bool setEnoughDataCallback(tAppSrcCallback callback, void* userData);
  tAppSrcCallback GetNeedDataCallback() const;
  void* GetNeedDataCustomData() const;
  tAppSrcCallback GetEnoughDataCallback() const;
  void* GetEnoughDataCustomData() const;

 private:
  tAppSrcCallback mNeedDataCallback = nullptr;
  void* mNeedDataUserData = nullptr;
  tAppSrcCallback mEnoughDataCallback = nullptr;
  void* mEnoughDataUserData = nullptr;
};

}  // namespace qarn::oru
