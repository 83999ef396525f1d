// A small reader of 64-bit Windows program files (PE32+), enough to check
// what tav.exe exports, imports and carries as resources.
#ifndef ZOP_TESTS_PEIMAGE_H
#define ZOP_TESTS_PEIMAGE_H 1

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PeImage {
public:
    struct Export {
        std::string name;
        std::uint32_t rva = 0;
    };

    struct Resource {
        std::uint32_t type = 0; // numeric ids only; named entries are skipped
        std::uint32_t id = 0;
        std::uint32_t language = 0;
        std::string data;
    };

    // False with a reason in error when the file is not a PE32+ image.
    bool load(const std::string& path, std::string& error);

    std::uint16_t machine() const { return machine_; }
    std::uint16_t subsystem() const { return subsystem_; }

    // Characteristics of the section holding rva; 0 when none holds it.
    std::uint32_t sectionFlags(std::uint32_t rva) const;
    // Bytes at rva, empty when the range is not fully backed by the file.
    std::string bytesAt(std::uint32_t rva, std::size_t length) const;

    std::vector<Export> exports() const;
    // Imported names by DLL name (ordinal imports appear as "#<ordinal>").
    std::map<std::string, std::vector<std::string>> imports() const;
    std::vector<Resource> resources() const;

private:
    struct Section {
        std::uint32_t va = 0;
        std::uint32_t virtualSize = 0;
        std::uint32_t rawOffset = 0;
        std::uint32_t rawSize = 0;
        std::uint32_t flags = 0;
    };
    struct Directory {
        std::uint32_t rva = 0;
        std::uint32_t size = 0;
    };

    const Section* sectionOf(std::uint32_t rva) const;
    bool readU16(std::uint32_t rva, std::uint16_t& value) const;
    bool readU32(std::uint32_t rva, std::uint32_t& value) const;
    bool readU64(std::uint32_t rva, std::uint64_t& value) const;
    std::string textAt(std::uint32_t rva) const;
    void walkResources(std::uint32_t dirOffset, int level, Resource path, std::vector<Resource>& out) const;

    std::string file_;
    std::uint16_t machine_ = 0;
    std::uint16_t subsystem_ = 0;
    std::vector<Section> sections_;
    Directory exportDir_, importDir_, resourceDir_;
};

#endif
