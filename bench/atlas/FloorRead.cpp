// The floor of a full read: every document of an atlas read from disk and
// the JSON ones parsed with nlohmann::json, all kept until the end, as a read
// keeps its catalogue. The atlas benchmark measures tav against this.
//
//   atlas_floor MANIFEST      (lines "json PATH" or "text PATH")
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: atlas_floor MANIFEST\n";
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::cerr << "atlas_floor: can't open " << argv[1] << '\n';
        return 2;
    }

    std::vector<nlohmann::json> documents;
    std::vector<std::string> texts;
    size_t bytes = 0;
    std::string kind, path;
    while (manifest >> kind >> path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "atlas_floor: can't open " << path << '\n';
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        bytes += body.size();
        if (kind == "json") {
            nlohmann::json document = nlohmann::json::parse(body, nullptr, false, /*ignore_comments=*/true);
            if (document.is_discarded()) {
                std::cerr << "atlas_floor: can't parse " << path << '\n';
                return 1;
            }
            documents.push_back(std::move(document));
        } else {
            texts.push_back(std::move(body));
        }
    }
    std::cout << documents.size() + texts.size() << " documents, " << bytes << " bytes\n";
    return 0;
}
