// What the Windows tav.exe carries: entry subsystem, exported GPU hints,
// imports, icon group, manifest and version resource.
#include "PeImage.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace {

// Itanium-mangled zopglobe_main(int, char**, char**, ZOPGlobeConfig&): 13 and 14 are name lengths,
// and S0_ repeats the earlier char**. A change of the signature changes this name.
const char* const viewerEntry = "_Z13zopglobe_mainiPPcS0_R14ZOPGlobeConfig";

constexpr std::uint32_t rtIcon = 3, rtGroupIcon = 14, rtVersion = 16, rtManifest = 24;

// Little-endian read: the bytes 6B 00 give 107. The casts keep bytes from 0x80 up from being
// sign-extended, and at() throws on short data instead of reading past it.
std::uint32_t u16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// PNG stores its numbers big-endian, so 00 00 01 00 gives 256 here.
std::uint32_t be32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// The program is read once for the whole suite and the tests only query it. The outcome of the
// load is kept in loaded and loadError, and SetUp turns a failed load into a failure of the test
// at hand, with the reader's reason, before its body uses the image.
class TavImage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        image = new PeImage;
        loaded = image->load(TAV_WIN_DIR "/tav.exe", loadError);
    }
    static void TearDownTestSuite()
    {
        delete image;
        image = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded) << loadError; }

    std::vector<PeImage::Resource> resourcesOf(std::uint32_t type) const
    {
        std::vector<PeImage::Resource> found;
        // resources() returns a new list by value, so the matches are copied out of it.
        for (const PeImage::Resource& r : image->resources())
            if (r.type == type) found.push_back(r);
        return found;
    }

    static PeImage* image;
    static bool loaded;
    static std::string loadError;
};

PeImage* TavImage::image = nullptr;
bool TavImage::loaded = false;
std::string TavImage::loadError;

TEST_F(TavImage, IsGuiProgramForX64)
{
    EXPECT_EQ(image->machine(), 0x8664);
    EXPECT_EQ(image->subsystem(), 2) << "expected the Windows GUI subsystem";
}

TEST_F(TavImage, ExportsExactlyTheTwoGpuHintsAsDataWithValueOne)
{
    std::vector<std::string> names;
    for (const PeImage::Export& e : image->exports()) {
        names.push_back(e.name);
        SCOPED_TRACE(e.name);
        const std::uint32_t flags = image->sectionFlags(e.rva);
        EXPECT_NE(flags, 0u) << "export points outside every section";
        // 0x20000000 is the section flag for executable memory. The hints are variables, so their
        // section must not have it.
        EXPECT_EQ(flags & 0x20000000u, 0u) << "export points into code";
        const std::string value = image->bytesAt(e.rva, 4);
        // bytesAt gives an empty string when the file does not back the range, so the length is
        // settled before u32 decodes it.
        ASSERT_EQ(value.size(), 4u);
        EXPECT_EQ(u32(value, 0), 1u);
    }
    // Sorting makes the comparison independent of the table's order, while an extra or repeated
    // export still fails it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AmdPowerXpressRequestHighPerformance", "NvOptimusEnablement"}));
}

TEST_F(TavImage, ImportsTheViewerEntryByNameAndNoRuntimeLibraries)
{
    const auto imports = image->imports();
    // Asserted first because at() would throw for a missing DLL. The next comparison takes the
    // whole list, so a second name imported from this DLL fails too.
    ASSERT_EQ(imports.count("zopglobe.dll"), 1u);
    EXPECT_EQ(imports.at("zopglobe.dll"), std::vector<std::string>{viewerEntry});
    for (const auto& dll : imports) {
        std::string lower = dll.first;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // These are parts of names, so that "libgcc" also finds a file such as libgcc_s_seh-1.dll.
        for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread"})
            EXPECT_EQ(lower.find(runtime), std::string::npos) << dll.first << " would have to ship too";
    }
}

TEST_F(TavImage, IconGroup107HoldsTheTenImages)
{
    std::string group;
    for (const PeImage::Resource& r : resourcesOf(rtGroupIcon))
        if (r.id == 107) group = r.data;
    ASSERT_GE(group.size(), 6u) << "no icon group 107";
    ASSERT_EQ(u16(group, 2), 1u) << "not an icon group";
    const std::uint32_t count = u16(group, 4);
    // A group is a 6-byte header, with the count at offset 4, followed by 14 bytes per image: ten
    // images make 146 bytes.
    ASSERT_EQ(group.size(), 6 + 14 * count);

    const std::vector<std::tuple<int, int>> expected = {{32, 4},   {16, 4},   {48, 8},  {32, 8},  {16, 8},
                                                        {256, 32}, {128, 32}, {48, 32}, {32, 32}, {16, 32}};
    std::vector<std::tuple<int, int>> actual;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 14 * i;
        // The size is a single byte, which cannot hold 256, so 0 stands for it.
        const int size = static_cast<unsigned char>(group[at]) ? static_cast<unsigned char>(group[at]) : 256;
        const int bpp = static_cast<int>(u16(group, at + 6));
        const std::uint32_t bytes = u32(group, at + 8);
        const std::uint32_t id = u16(group, at + 12);
        actual.emplace_back(size, bpp);
        SCOPED_TRACE(std::to_string(size) + "x" + std::to_string(size) + "@" + std::to_string(bpp));
        // The raw height and width bytes are compared, so a 256-pixel image matches as 0 and 0.
        EXPECT_EQ(static_cast<unsigned char>(group[at + 1]), static_cast<unsigned char>(group[at]));

        std::string icon;
        for (const PeImage::Resource& r : resourcesOf(rtIcon))
            if (r.id == id) icon = r.data;
        // A missing id leaves icon empty, which fails here before the fixed offsets below are
        // read.
        ASSERT_EQ(icon.size(), bytes) << "icon image " << id << " missing or of another size";
        ASSERT_GE(icon.size(), 40u);
        if (size == 256) {
            // Large images are stored compressed, as PNG.
            ASSERT_EQ(icon.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
            // The 8-byte signature and a 4-byte chunk length come before the chunk name at 12.
            // Width and height follow it at 16 and 20.
            EXPECT_EQ(icon.compare(12, 4, "IHDR"), 0);
            EXPECT_EQ(be32(icon, 16), 256u);
            EXPECT_EQ(be32(icon, 20), 256u);
            EXPECT_EQ(static_cast<int>(icon[24]), 8); // bits per channel
            EXPECT_EQ(static_cast<int>(icon[25]), 6); // RGBA
        } else {
            EXPECT_EQ(u32(icon, 0), 40u); // BITMAPINFOHEADER
            EXPECT_EQ(u32(icon, 4), static_cast<std::uint32_t>(size));
            EXPECT_EQ(u32(icon, 8), static_cast<std::uint32_t>(2 * size)); // colour + mask
            EXPECT_EQ(static_cast<int>(u16(icon, 14)), bpp);
        }
    }
    // The order counts as well as the content, since both lists are compared element by element.
    EXPECT_EQ(actual, expected);
}

TEST_F(TavImage, ManifestAsksForCommonControlsAsInvokerAndDpiAwareness)
{
    const auto manifests = resourcesOf(rtManifest);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].id, 1u) << "the manifest the loader reads for a program";
    const std::string& text = manifests[0].data;
    // The pieces are matched as literal text, so a different attribute order or spacing in the
    // manifest fails even where the XML means the same.
    for (const char* piece :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"amd64\" "
          "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
          "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"})
        EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

TEST_F(TavImage, VersionResourceCarriesTheProjectVersion)
{
    const auto versions = resourcesOf(rtVersion);
    ASSERT_EQ(versions.size(), 1u);
    const std::string& data = versions[0].data;
    const std::string signature("\xbd\x04\xef\xfe", 4);
    // These bytes are 0xFEEF04BD in little-endian order, the mark that begins VS_FIXEDFILEINFO. It
    // is searched for because a header and key text come before it.
    const std::size_t fixed = data.find(signature);
    ASSERT_NE(fixed, std::string::npos) << "no fixed file information";
    ASSERT_GE(data.size(), fixed + 24);
    const std::uint32_t major = ZOP_VERSION_MAJOR, minor = ZOP_VERSION_MINOR, patch = ZOP_VERSION_PATCH;
    // Each half of a 32-bit word holds one number: version 2.5.1 gives 0x00020005 here and
    // 0x00010000 in the next word.
    EXPECT_EQ(u32(data, fixed + 8), major << 16 | minor); // file version
    EXPECT_EQ(u32(data, fixed + 12), patch << 16);
    EXPECT_EQ(u32(data, fixed + 16), major << 16 | minor); // product version
    // The descriptive texts are UTF-16; look for one of them.
    const std::string product("P\0r\0o\0d\0u\0c\0t\0N\0a\0m\0e\0", 22);
    // The explicit length of 22, eleven characters of two bytes, keeps the NULs that would
    // otherwise end the literal after "P".
    EXPECT_NE(data.find(product), std::string::npos);
}

// The binutils' own reading of the tables, independent of PeImage.
TEST(TavBinutils, ObjdumpListsTheTwoExportsAndTheViewerImport)
{
    const ProcessResult dump = runProcess({MINGW_OBJDUMP, "-p", TAV_WIN_DIR "/tav.exe"}, environmentWithout({}),
                                          LAUNCHER_TEST_WORK_DIR "/objdump");
    ASSERT_TRUE(dump.exited && dump.exitStatus == 0) << dump.err;

    const std::string& text = dump.out;
    const std::size_t names = text.find("[Ordinal/Name Pointer] Table");
    ASSERT_NE(names, std::string::npos) << "no export table";
    std::set<std::string> exported;
    std::size_t line = text.find('\n', names) + 1;
    // Table rows start with a tab, so the first line without one ends the table. The name is what
    // follows the last blank of a row.
    while (line < text.size() && text[line] == '\t') {
        const std::size_t end = text.find('\n', line);
        const std::string entry = text.substr(line, end - line);
        exported.insert(entry.substr(entry.rfind(' ') + 1));
        line = end + 1;
    }
    EXPECT_EQ(exported, (std::set<std::string>{"AmdPowerXpressRequestHighPerformance", "NvOptimusEnablement"}));

    const std::size_t dll = text.find("DLL Name: zopglobe.dll");
    ASSERT_NE(dll, std::string::npos);
    const std::size_t nextDll = text.find("DLL Name:", dll + 1);
    // The text is cut at the next DLL, or at the end of the dump, so that the entry must be listed
    // under zopglobe.dll and not under another library.
    const std::string block = text.substr(dll, nextDll == std::string::npos ? std::string::npos : nextDll - dll);
    EXPECT_NE(block.find(viewerEntry), std::string::npos) << block;
}

} // namespace
