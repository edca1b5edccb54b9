// The plug-in base shared by the plug-in and its host: TNoRefCount (interfaces without reference
// counting) and TCustomPlugin (the object that Initialize hands to the host), plus the module's
// three references to the host.
//
// The host includes this header to use the plug-in object it receives: it reads the public
// fields, calls the virtual operations (Stop) and deletes the object through its virtual
// destructor. Every call the host makes is virtual, so the host needs none of this unit's code.
// All of it runs on the host's main thread.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/HostInterfaces.h"
#include "rtl/Interfaces.h"

// An object whose interfaces are not reference-counted: it is created and destroyed explicitly
// by its owner, and interface references to it never free it.
class TNoRefCount : public rtl::TObject, public rtl::IInterface {
 public:
  // Answers through the class's interface table (GetInterface): S_OK with the interface, or
  // E_NOINTERFACE with a nil instance.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override;   // -1, nothing else
  int32_t _Release() override;  // -1, nothing else

 protected:
  // The class's interface table; the base answers IInterface only.
  virtual rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj);
};

// The plug-in object's base. Its listener interface is routed to the virtual OnEvent; GetName
// answers the class name ("TFFKinovexContext" for the concrete plug-in).
class TCustomPlugin : public TNoRefCount, public IEventListener {
 public:
  // Keeps the host in the module's root reference, fills the fields from the module file and
  // takes the host's service registry; a host without IServiceRegistry raises EIntfCastError.
  explicit TCustomPlugin(IHostApplication* host);
  // Releases the registry reference, then the root reference.
  ~TCustomPlugin() override;
  TCustomPlugin(const TCustomPlugin&) = delete;
  TCustomPlugin& operator=(const TCustomPlugin&) = delete;

  // Both inherited IInterface parts answer through the one interface table.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;

  // Virtual operations in the plug-in's slot order (the constructor takes the second slot).
  void OnEvent(uint16_t eventId) override;  // nothing in the base
  virtual void Start();                     // called by Initialize; nothing in the base
  virtual void Stop();                      // called by the host before it destroys the object
  virtual void HostOperation1();            // host operations this plug-in does not use
  virtual void HostOperation2();
  virtual intptr_t HostQuery();             // answers 0

  // IEventListener
  void GetName(std::string& name) override;

  // Filled once by the constructor, read by the host and the concrete plug-in.
  std::string FPluginFileName;  // file name of the module, without folder
  std::string FVersion;         // "%d.%d.%d.%d" from the module's version note
  std::string FFileDate;        // the module file's modification date, "yyyy.mm.dd"
  std::string FModulePath;      // full path of the module
};

// The module's references to the host: the root and the service registry are counted, held from
// the plug-in's construction to its destruction (and released again, if still held, when the
// module unloads); the plug-in object made by Initialize is a plain pointer.
extern rtl::IPtr<IHostApplication> HostApplication;
extern rtl::IPtr<IServiceRegistry> ServiceRegistry;
extern TCustomPlugin* PluginObject;

// The host's live event dispatcher, asked for anew at each use; nil without a host.
rtl::IPtr<IEventDispatcher> HostEventDispatcher();

// Unit shutdown, run by the module object at unload: releases the host references still held.
void FinalizePluginInterfaces();
