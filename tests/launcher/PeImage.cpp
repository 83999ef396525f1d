/*
 * Reads a 64-bit PE file into memory and answers questions about its sections, exports, imports
 * and resources. load() must succeed first: it checks the headers and records the section table
 * and three data directories. The queries then work with addresses relative to the image base
 * (RVAs), which sectionOf() and bytesAt() turn into file offsets. The numeric and text readers sit
 * on top of bytesAt(), and the table walkers use those readers. Unreadable data ends a walk or
 * yields an empty result instead of an exception.
 */
#include "PeImage.h"

#include "ProcessRun.h"

#include <cstring>

namespace {

// Reads a little-endian value, so the bytes 64 86 give 0x8664. The casts to unsigned char stop
// bytes from 0x80 up from being sign-extended into the high half. On failure, value is left alone.
bool fileU16(const std::string& file, std::size_t offset, std::uint16_t& value)
{
    if (offset + 2 > file.size()) return false;
    value = static_cast<std::uint16_t>(static_cast<unsigned char>(file[offset]) |
                                       static_cast<unsigned char>(file[offset + 1]) << 8);
    return true;
}

bool fileU32(const std::string& file, std::size_t offset, std::uint32_t& value)
{
    std::uint16_t low = 0, high = 0;
    if (!fileU16(file, offset, low) || !fileU16(file, offset + 2, high)) return false;
    // Assigned after both halves were read, so a failed read leaves value unchanged.
    value = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
    return true;
}

} // namespace

bool PeImage::load(const std::string& path, std::string& error)
{
    file_ = readFile(path);
    std::uint32_t peOffset = 0, signature = 0;
    // The DOS header takes 64 bytes, and its last four, at 0x3c, hold the offset of the PE
    // signature. The constant is the letters PE and two zero bytes read as a little-endian number.
    if (file_.size() < 64 || file_.compare(0, 2, "MZ") != 0 || !fileU32(file_, 0x3c, peOffset) ||
        !fileU32(file_, peOffset, signature) || signature != 0x00004550) {
        error = path + ": not a PE image";
        return false;
    }
    const std::size_t coff = peOffset + 4;
    std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    // These three results need no check of their own: the fields lie before the optional header,
    // so the checked read of magic below fails if the file ends too early for them.
    fileU16(file_, coff, machine_);
    fileU16(file_, coff + 2, sectionCount);
    fileU16(file_, coff + 16, optionalSize);
    const std::size_t optional = coff + 20;
    std::uint32_t directoryCount = 0;
    // 0x20b marks the 64-bit layout. The offsets used from here on hold for that layout; in the
    // 32-bit one the directories start 16 bytes earlier.
    if (!fileU16(file_, optional, magic) || magic != 0x20b || !fileU16(file_, optional + 68, subsystem_) ||
        !fileU32(file_, optional + 108, directoryCount)) {
        error = path + ": not a PE32+ image";
        return false;
    }
    // The order matters, since directories 0, 1 and 2 are exports, imports and resources. Each
    // entry takes 8 bytes, so the import entry has its address at 120 and its size at 124.
    Directory* wanted[] = {&exportDir_, &importDir_, &resourceDir_};
    for (std::uint32_t i = 0; i < 3 && i < directoryCount; ++i) {
        fileU32(file_, optional + 112 + 8 * i, wanted[i]->rva);
        fileU32(file_, optional + 116 + 8 * i, wanted[i]->size);
    }
    // The recorded size of the optional header is used because the header can hold a varying
    // number of directories.
    const std::size_t table = optional + optionalSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = table + 40u * i;
        Section s;
        if (!fileU32(file_, at + 8, s.virtualSize) || !fileU32(file_, at + 12, s.va) ||
            !fileU32(file_, at + 16, s.rawSize) || !fileU32(file_, at + 20, s.rawOffset) ||
            !fileU32(file_, at + 36, s.flags)) {
            error = path + ": truncated section table";
            return false;
        }
        sections_.push_back(s);
    }
    return true;
}

const PeImage::Section* PeImage::sectionOf(std::uint32_t rva) const
{
    for (const Section& s : sections_) {
        // A virtual size of zero falls back to the raw size. Subtracting after the lower-bound
        // test avoids the overflow that va + extent could cause. With va 0x1000 and extent 0x200,
        // 0x11ff is inside and 0x1200 is not.
        const std::uint32_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva >= s.va && rva - s.va < extent) return &s;
    }
    return nullptr;
}

std::uint32_t PeImage::sectionFlags(std::uint32_t rva) const
{
    const Section* s = sectionOf(rva);
    return s ? s->flags : 0;
}

// Returns all the requested bytes or an empty string. With a section at va 0x1000 and raw offset
// 0x400, RVA 0x1010 reads from file offset 0x410. Memory past the raw size has no bytes in the
// file, so it counts as unreadable.
std::string PeImage::bytesAt(std::uint32_t rva, std::size_t length) const
{
    const Section* s = sectionOf(rva);
    if (!s) return {};
    const std::size_t within = rva - s->va;
    if (within + length > s->rawSize || s->rawOffset + within + length > file_.size()) return {};
    return file_.substr(s->rawOffset + within, length);
}

bool PeImage::readU16(std::uint32_t rva, std::uint16_t& value) const
{
    const std::string b = bytesAt(rva, 2);
    return !b.empty() && fileU16(b, 0, value);
}

bool PeImage::readU32(std::uint32_t rva, std::uint32_t& value) const
{
    const std::string b = bytesAt(rva, 4);
    return !b.empty() && fileU32(b, 0, value);
}

bool PeImage::readU64(std::uint32_t rva, std::uint64_t& value) const
{
    std::uint32_t low = 0, high = 0;
    if (!readU32(rva, low) || !readU32(rva + 4, high)) return false;
    value = static_cast<std::uint64_t>(high) << 32 | low;
    return true;
}

std::string PeImage::textAt(std::uint32_t rva) const
{
    std::string text;
    // The length is not known beforehand, so this goes byte by byte and stops at a zero byte or at
    // the first unreadable one. Unreadable text and empty text therefore look the same.
    for (std::string c = bytesAt(rva, 1); !c.empty() && c[0] != '\0'; c = bytesAt(++rva, 1)) text += c[0];
    return text;
}

std::vector<PeImage::Export> PeImage::exports() const
{
    std::vector<Export> result;
    const std::uint32_t dir = exportDir_.rva;
    std::uint32_t count = 0, functions = 0, names = 0, ordinals = 0;
    if (!dir || !readU32(dir + 24, count) || !readU32(dir + 28, functions) || !readU32(dir + 32, names) ||
        !readU32(dir + 36, ordinals))
        return result;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameRva = 0, target = 0;
        std::uint16_t ordinal = 0;
        // Names and ordinals are parallel tables, but functions are indexed by the ordinal: if
        // name 0 has ordinal 2, its address is at functions + 8. Exports without a name are not
        // listed.
        if (!readU32(names + 4 * i, nameRva) || !readU16(ordinals + 2 * i, ordinal) ||
            !readU32(functions + 4u * ordinal, target))
            break;
        result.push_back({textAt(nameRva), target});
    }
    return result;
}

std::map<std::string, std::vector<std::string>> PeImage::imports() const
{
    std::map<std::string, std::vector<std::string>> result;
    if (!importDir_.rva) return result;
    for (std::uint32_t desc = importDir_.rva;; desc += 20) {
        std::uint32_t lookup = 0, nameRva = 0, bound = 0;
        // Descriptors are 20 bytes each, and one without a name ends the list.
        if (!readU32(desc, lookup) || !readU32(desc + 12, nameRva) || !readU32(desc + 16, bound) || nameRva == 0) break;
        // Several descriptors for the same library add to one list.
        std::vector<std::string>& names = result[textAt(nameRva)];
        // The lookup table is preferred; the address table at bound stands in when there is none.
        for (std::uint32_t thunk = lookup ? lookup : bound;; thunk += 8) {
            std::uint64_t entry = 0;
            if (!readU64(thunk, entry) || entry == 0) break;
            // The top bit marks an import by number, kept as text such as #17. Otherwise the entry
            // points to a two-byte hint, which is skipped to reach the name.
            if (entry >> 63)
                names.push_back("#" + std::to_string(entry & 0xffff));
            else
                names.push_back(textAt(static_cast<std::uint32_t>(entry) + 2));
        }
    }
    return result;
}

// Walks the tree of types, ids and languages, one level per call. The path is passed by value, so
// each branch extends its own copy. The level limit also ends the recursion if directory offsets
// form a loop.
void PeImage::walkResources(std::uint32_t dirOffset, int level, Resource path, std::vector<Resource>& out) const
{
    const std::uint32_t dir = resourceDir_.rva + dirOffset;
    std::uint16_t named = 0, numbered = 0;
    if (level > 2 || !readU16(dir + 12, named) || !readU16(dir + 14, numbered)) return;
    for (std::uint32_t i = 0; i < std::uint32_t(named) + numbered; ++i) {
        std::uint32_t key = 0, offset = 0;
        if (!readU32(dir + 16 + 8 * i, key) || !readU32(dir + 20 + 8 * i, offset)) return;
        // The top bit marks an entry named by text. It is skipped together with everything below
        // it.
        if (key & 0x80000000u) continue;
        Resource next = path;
        (level == 0 ? next.type : level == 1 ? next.id : next.language) = key;
        if (offset & 0x80000000u) {
            walkResources(offset & 0x7fffffffu, level + 1, next, out);
            continue;
        }
        std::uint32_t dataRva = 0, size = 0;
        // Data is accepted just at the language level. The offset of the data entry counts from
        // the start of the resource directory, while the address stored in it is an RVA of the
        // image.
        if (level != 2 || !readU32(resourceDir_.rva + offset, dataRva) || !readU32(resourceDir_.rva + offset + 4, size))
            continue;
        // If the bytes cannot be read, the resource is still listed, with empty data.
        next.data = bytesAt(dataRva, size);
        out.push_back(next);
    }
}

std::vector<PeImage::Resource> PeImage::resources() const
{
    std::vector<Resource> result;
    if (resourceDir_.rva) walkResources(0, 0, Resource{}, result);
    return result;
}
