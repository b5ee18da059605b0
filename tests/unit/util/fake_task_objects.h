// Stand-ins for the Task Scheduler objects that Wine does not let a test
// read back (the principal, the logon trigger, which it refuses outright,
// and the actions): they record what the program sets and count their
// references.
#ifndef KELVOR_TESTS_UNIT_UTIL_FAKE_TASK_OBJECTS_H_
#define KELVOR_TESTS_UNIT_UTIL_FAKE_TASK_OBJECTS_H_

#include <windows.h>
#include <taskschd.h>

#include <optional>
#include <string>

#include "logon_trigger.h"

namespace kelvor::util_test {

// IUnknown and IDispatch for a fake that lives on the test's stack; the
// reference count only tells whether the code under test gave back what it
// took.
template <typename Interface>
class FakeDispatch : public Interface {
 public:
  // iid is the interface's own IID, accepted alongside IUnknown and IDispatch.
  explicit FakeDispatch(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    // On refusal, the out pointer is set to null.
    return E_NOINTERFACE;
  }
  // The counts never free the object, which lives on the test's stack; reaching zero does nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // The IDispatch methods are refused; the fakes are only used through their vtables.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Starts at 1 for the owner, so 1 at the end of a test means everything taken was given back.
  ULONG references() const { return references_; }

 protected:
  // A null BSTR is stored as an empty string, so has_value tells whether the setter was called at
  // all, not whether any text was passed.
  static void Keep(std::optional<std::wstring>& slot, BSTR text) {
    slot = text != nullptr ? std::wstring(text) : std::wstring();
  }

 private:
  IID iid_;
  // The owner's reference; no AddRef is needed after construction.
  ULONG references_ = 1;
};

// Records the id, user id, logon type and run level that are set. Every getter is refused, and so
// are the display-name and group setters.
class FakePrincipal : public FakeDispatch<IPrincipal> {
 public:
  FakePrincipal() : FakeDispatch(IID_IPrincipal) {}
  std::optional<std::wstring> id, user_id;
  std::optional<TASK_LOGON_TYPE> logon_type;
  std::optional<TASK_RUNLEVEL_TYPE> run_level;

  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  // The comma operator stores the value and then returns S_OK.
  HRESULT STDMETHODCALLTYPE put_Id(BSTR value) override { return Keep(id, value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DisplayName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserId(BSTR value) override { return Keep(user_id, value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_LogonType(TASK_LOGON_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_LogonType(TASK_LOGON_TYPE value) override {
    logon_type = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_GroupId(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_GroupId(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RunLevel(TASK_RUNLEVEL_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RunLevel(TASK_RUNLEVEL_TYPE value) override {
    run_level = value;
    return S_OK;
  }
};

class FakeLogonTrigger : public FakeDispatch<ILogonTrigger> {
 public:
  // The IID comes from the logon trigger header.
  FakeLogonTrigger() : FakeDispatch(kIidLogonTrigger) {}
  std::optional<std::wstring> id, delay, user_id;

  // Always reports itself as a logon trigger.
  HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2* type) override {
    *type = TASK_TRIGGER_LOGON;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Id(BSTR value) override { return Keep(id, value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Repetition(IRepetitionPattern**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Repetition(IRepetitionPattern*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExecutionTimeLimit(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ExecutionTimeLimit(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StartBoundary(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StartBoundary(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_EndBoundary(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_EndBoundary(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Delay(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Delay(BSTR value) override { return Keep(delay, value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserId(BSTR value) override { return Keep(user_id, value), S_OK; }
};

// Hands out its one logon trigger for the first TASK_TRIGGER_LOGON asked
// for, and refuses every other type.
class FakeTriggerCollection : public FakeDispatch<ITriggerCollection> {
 public:
  FakeTriggerCollection() : FakeDispatch(IID_ITriggerCollection) {}
  // The one trigger handed out; it lives as long as the collection does.
  FakeLogonTrigger trigger;
  std::optional<TASK_TRIGGER_TYPE2> created_type;

  HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Item(LONG, ITrigger**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  // The requested type is recorded before it is checked, so a refused type still shows up in
  // created_type.
  HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type, ITrigger** created) override {
    created_type = type;
    if (type != TASK_TRIGGER_LOGON) return E_INVALIDARG;
    // A reference is taken for the caller, which must Release it; the reference-count checks rely
    // on this.
    trigger.AddRef();
    *created = &trigger;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
};

// Records the path, arguments and working directory; setting the id is refused.
class FakeExecAction : public FakeDispatch<IExecAction> {
 public:
  FakeExecAction() : FakeDispatch(IID_IExecAction) {}
  std::optional<std::wstring> path, arguments, working_directory;

  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Id(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) override {
    *type = TASK_ACTION_EXEC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Path(BSTR value) override { return Keep(path, value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Arguments(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Arguments(BSTR value) override {
    return Keep(arguments, value), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WorkingDirectory(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_WorkingDirectory(BSTR value) override {
    return Keep(working_directory, value), S_OK;
  }
};

// Hands out its one exec action for TASK_ACTION_EXEC.
class FakeActionCollection : public FakeDispatch<IActionCollection> {
 public:
  FakeActionCollection() : FakeDispatch(IID_IActionCollection) {}
  FakeExecAction action;
  std::optional<TASK_ACTION_TYPE> created_type;

  HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Item(LONG, IAction**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_XmlText(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_XmlText(BSTR) override { return E_NOTIMPL; }
  // Like the trigger collection: the type is recorded first, only TASK_ACTION_EXEC is accepted,
  // and a reference is taken for the caller.
  HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type, IAction** created) override {
    created_type = type;
    if (type != TASK_ACTION_EXEC) return E_INVALIDARG;
    action.AddRef();
    *created = &action;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Context(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Context(BSTR) override { return E_NOTIMPL; }
};

}  // namespace kelvor::util_test

#endif  // KELVOR_TESTS_UNIT_UTIL_FAKE_TASK_OBJECTS_H_
