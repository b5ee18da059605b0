// The Task Scheduler's logon trigger, which mingw's taskschd.h does not
// declare.
#ifndef KELVOR_APP_LOGON_TRIGGER_H_
#define KELVOR_APP_LOGON_TRIGGER_H_

#include <windows.h>
#include <taskschd.h>

// {72DADE38-FAE4-4B3E-BAF4-5D009AF02B1C}
inline constexpr IID kIidLogonTrigger = {
    0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};

struct ILogonTrigger : public ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};

#endif  // KELVOR_APP_LOGON_TRIGGER_H_
