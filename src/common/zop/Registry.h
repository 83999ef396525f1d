#ifndef ZOP_REGISTRY_H
#define ZOP_REGISTRY_H 1

#include <zop/Export.h>

#include <cstdint>
#include <string>

namespace zop {

// The process-wide record of the atlas server, reached through instance().
// A Registry is a handle on a record: copies share the record, and records
// live until the process ends. Nothing here locks: set the registry up before
// other threads read it.
class ZOPCOMMON_EXPORT Registry {
public:
    // A handle on a new, empty record (no server, web client mode 0).
    Registry();
    Registry(const Registry& other);
    // Does not free the record; other handles may still use it.
    ~Registry();
    Registry& operator=(const Registry& other);

    static Registry& instance();

    // Reads `url` by the server URL syntax (zop/ServerUrl.h) and keeps its
    // scheme and host; the path is not kept. On false (no host readable, or a
    // null url) the record is unchanged.
    bool set_server_url(const char* url);

    // The host of the last accepted URL; "" (never null) while no server is
    // set, which means documents are local. Valid until the next
    // set_server_url.
    const char* get_server_hostname() const;

    // out = scheme "://" host ["/"] path with a server set ("/" only when
    // path does not start with one), else a copy of path. No escaping or
    // normalising. A null path counts as "".
    void resolve_url(const char* path, std::string& out) const;

    // Kept for the application without interpretation; 0 until set.
    void set_web_client_mode(uint16_t mode);
    uint16_t get_web_client_mode() const;

private:
    struct RegistryData* d;
};

} // namespace zop

#endif
