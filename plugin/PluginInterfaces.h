// The plug-in base shared by the plug-in and its host: TCustomPlugin (the object that Initialize
// hands to the host) and the module's pointer to it.
//
// The host includes this header to use the plug-in object it receives: it reads the public
// fields, calls the virtual operations (Stop) and deletes the object through its virtual
// destructor. Every call the host makes is virtual, so the host needs none of this unit's code.
// All of it runs on the host's main thread.
#pragma once

#include <cstdint>
#include <string>

#include "contract/HostInterfaces.h"
#include "contract/HostReferences.h"
#include "contract/NoRefCount.h"
#include "rtl/Interfaces.h"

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
  virtual intptr_t HostQuery();  // answers 0

  // IEventListener
  void GetName(std::string& name) override;

  // Filled once by the constructor, read by the host and the concrete plug-in.
  std::string FPluginFileName;  // file name of the module, without folder
  std::string FVersion;         // "%d.%d.%d.%d" from the module's version note
  std::string FFileDate;        // the module file's modification date, "yyyy.mm.dd"
  std::string FModulePath;      // full path of the module
};

// The plug-in object made by Initialize (the host references live in contract/HostReferences.h).
extern TCustomPlugin* gPluginObject;
