// When muParser comes into the process: with the first numeric expression,
// through the module beside libzopearthfeatures.so, never with the library.
// A suite of its own, since what it checks is what the process has loaded;
// with `--without-module` the program is the child that a test below runs
// against a copy of the library whose folder has no module.
#include <osgEarthSymbology/Expression>

#include <gtest/gtest.h>

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace osgEarth::Symbology;
namespace fs = std::filesystem;

namespace {
// Paths of the loaded objects whose file name holds `part`.
std::vector<std::string> loaded(const std::string& part)
{
    struct Search {
        std::string part;
        std::vector<std::string> found;
    } search{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (fs::path(name).filename().string().find(s.part) != std::string::npos) s.found.push_back(name);
            return 0;
        },
        &search);
    return search.found;
}

// Evaluations of the kinds a style makes, printed on one line.
int evaluateWithoutModule()
{
    NumericExpression sum(std::string("2 + 3"));
    NumericExpression scaled(std::string("[size] * 2"));
    scaled.set(scaled.variables()[0], 4);
    NumericExpression broken(std::string("2 +"));
    NumericExpression copy(sum);
    NumericExpression literal(2.5);
    std::cout << "values: " << sum.eval() << " " << scaled.eval() << " " << broken.eval() << " " << copy.eval() << " "
              << literal.eval() << std::endl;
    return 0;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
} // namespace

TEST(ExpressionModule, MuParserComesWithTheFirstNumericExpression)
{
    StringExpression label(std::string("\"a\" + [name]"));
    label.set("name", "b");
    EXPECT_EQ(label.eval(), "ab");
    NumericExpression literal(7.0);
    EXPECT_EQ(literal.eval(), 7.0);
    NumericExpression empty(std::string(" "));
    EXPECT_EQ(empty.eval(), 0.0);
    for (const char* part : {"libmuparser", "libgomp", ZOP_NUMERIC_PARSER_MODULE})
        EXPECT_TRUE(loaded(part).empty()) << part << " loaded before any expression was parsed";

    NumericExpression expr(std::string("[size] * 2 + 1"));
    expr.set(expr.variables()[0], 3);
    EXPECT_DOUBLE_EQ(expr.eval(), 7.0);
    for (const char* part : {"libmuparser", ZOP_NUMERIC_PARSER_MODULE}) EXPECT_EQ(loaded(part).size(), 1u) << part;
}

TEST(ExpressionModule, WithoutItEveryExpressionIsZeroAndTheLoadIsReportedOnce)
{
    const std::vector<std::string> library = loaded("libzopearthfeatures.so");
    ASSERT_EQ(library.size(), 1u);
    std::string pattern = (fs::temp_directory_path() / "zop-expr-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder(pattern);
    fs::copy_file(library[0], folder / "libzopearthfeatures.so");

    const std::string command = "LD_LIBRARY_PATH='" + folder.string() + "' '" +
                                fs::read_symlink("/proc/self/exe").string() + "' --without-module 2>&1";
    std::string output;
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    const int status = pclose(child);
    fs::remove_all(folder);

    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("values: 0 0 0 0 2.5\n"), std::string::npos) << output;
    EXPECT_EQ(count(output, "cannot load"), 1u) << output;
    EXPECT_NE(output.find("[NumericExpression] cannot load " + (folder / ZOP_NUMERIC_PARSER_MODULE).string() + ": "),
              std::string::npos)
        << output;
    EXPECT_EQ(count(output, "Cannot evaluate"), 0u) << "a text is not blamed for a missing module\n" << output;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--without-module") return evaluateWithoutModule();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
