/*
 * Keeps a server's scheme and host and builds full URLs from them. Each handle points at a heap
 * record: set_server_url fills it through parseServerUrl and resolve_url reads it, so a change
 * made through one handle shows in its copies.
 */
#include <zop/Registry.h>
#include <zop/ServerUrl.h>

namespace zop {

struct RegistryData {
    std::string scheme;
    std::string hostname;
    uint16_t webClientMode = 0;
    // Every record stays reachable from `allRecords`: handles share records
    // without counting, so none is ever freed.
    RegistryData* next = nullptr;
};

namespace {
RegistryData* allRecords = nullptr;

RegistryData* newRecord()
{
    auto* record = new RegistryData;
    record->next = allRecords;
    allRecords = record;
    return record;
}
} // namespace

Registry::Registry() : d(newRecord()) {}

// Copies the pointer and not the record, so both handles see later changes.
Registry::Registry(const Registry& other) : d(other.d) {}

Registry::~Registry() = default;

Registry& Registry::operator=(const Registry& other)
{
    d = other.d;
    return *this;
}

Registry& Registry::instance()
{
    // Allocated and not deleted, so it can still be used while static objects are destroyed at
    // exit.
    static Registry* registry = new Registry;
    return *registry;
}

bool Registry::set_server_url(const char* url)
{
    ServerUrl parsed;
    if (!parseServerUrl(url, parsed)) return false;
    // Reached only after a successful parse, and swapping allocates nothing, so scheme and host
    // change together or not at all.
    d->scheme.swap(parsed.scheme);
    d->hostname.swap(parsed.host);
    return true;
}

const char* Registry::get_server_hostname() const { return d->hostname.c_str(); }

void Registry::resolve_url(const char* path, std::string& out) const
{
    if (!path) path = "";
    try {
        if (!d->scheme.empty() || !d->hostname.empty()) {
            // Built aside, so path may point into the text of out.
            std::string url;
            // The 4 covers "://" and one inserted slash.
            url.reserve(d->scheme.size() + 4 + d->hostname.size() + std::char_traits<char>::length(path));
            url += d->scheme;
            url += "://";
            url += d->hostname;
            if (path[0] != '/') url += '/';
            url += path;
            out.swap(url);
        } else {
            out.assign(path);
        }
    } catch (...) {
        // Out of memory: nothing may leave the library; the caller sees "".
        out.clear();
    }
}

void Registry::set_web_client_mode(uint16_t mode) { d->webClientMode = mode; }

uint16_t Registry::get_web_client_mode() const { return d->webClientMode; }

} // namespace zop
