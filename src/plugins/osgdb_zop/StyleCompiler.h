// Compiling styles. The read gathers each style document the build will ask
// for, with the scripts it includes (readStyleDocuments). The compiler then
// assembles each style (includes expanded) and runs it once on an engine of
// its own, on a worker thread while the layers are built; a layer that asks
// takes the outcome, and the first one to ask writes the messages the style
// gave. Styles are compiled the same way whether or not a caller collects
// diagnostics; with a collector, the findings are reported on the way.
#ifndef ZOP_STYLECOMPILER_H
#define ZOP_STYLECOMPILER_H 1

#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "StyleSource.h"
#include "StyleTrials.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zop {

// Reads the style documents that building the named maps compiles, and the
// scripts they include, into the catalogue (each once per read).
void readStyleDocuments(ConfigCatalog& catalog, const std::vector<std::string>& mapNames);
// Reads one style document and its includes, unless it was read.
void readStyleDocument(ConfigCatalog& catalog, const std::string& name);

// A map among those named whose build compiles a style (one with a styled
// layer entry), with that style.
struct StyledMap {
    const std::string* map;
    const jsonxx::Object* document;
    const std::vector<LayerEntry>* entries;
    const std::string* style; // the document's "styles"
};
// The named maps (in this order, repeats too) whose build compiles a style.
std::vector<StyledMap> styledMaps(const ConfigCatalog& catalog, const std::vector<std::string>& mapNames);

// The style class a styled layer calls: its own "style", else the map's.
const std::string& styleClassOf(const jsonxx::Object& layer, const std::string& mapStyle);

class StyleCompiler {
public:
    explicit StyleCompiler(ConfigCatalog& catalog);
    ~StyleCompiler();

    StyleCompiler(const StyleCompiler&) = delete;
    StyleCompiler& operator=(const StyleCompiler&) = delete;

    // Assembles the styles building the named maps compiles (from what the
    // read gathered) and queues their runs.
    void prepare(const std::vector<std::string>& mapNames);
    // Once every style the build compiles is prepared: the includes are not
    // needed again.
    void releaseIncludes();

    // True with the compiled script text in `script`; false otherwise. A
    // style is assembled and run once per read, and what it met is said
    // when the first layer that names it asks, once.
    bool compileStyles(const std::string& name, std::string& script);

    // Whether compiled style `name` defines `function` (a name the layers'
    // style classes call). Known for styles prepared for their maps.
    bool definesFunction(const std::string& name, const std::string& function) const;

    // Stops adding lines once the script is longer than kMaxStyleScript.
    std::string assembleStyleScript(const std::string& text);

    // Counts, for each style, the layers that building the named maps (in
    // this order, repeats too) will compile it for. From then on the last
    // of them takes the compiled script instead of a copy.
    void countStyleUses(const std::vector<std::string>& mapNames);
    // After map `name`'s layers are built: once no counted use of its style
    // is left, drops what is kept only for that style.
    void releaseSpentStyle(const std::string& name);

    // Longest assembled style script (includes expanded) that is run.
    static constexpr size_t kMaxStyleScript = 8u * 1024u * 1024u;

    // Style name -> the report of its failure (said once).
    const std::map<std::string, std::string>& failedStyles() const { return failedStyles_; }
    // True while anything is kept for a style (for tests of the release).
    bool holdsAnything() const;

private:
    // Who asked for a style first: reported with its failures.
    struct StyleUse {
        std::string location; // the map document naming the style (known with diagnostics on)
        unsigned line = 0;    // of its "styles" member (likewise)
        std::string subject;  // "style 'city' of map 'base'"
    };
    // A style assembled and queued: the messages its reading and assembling
    // wrote (written when its first layer asks), the report of a failure
    // before the run (empty: its trial is queued), and where each line of
    // its script comes from (once it was assembled).
    struct PreparedStyle {
        std::vector<HeldConfigMessage> messages;
        std::string failure;
        std::unique_ptr<StyleSource> source;
    };

    void prepareStyle(const std::string& name, const StyleUse& use, std::vector<std::string> functions,
                      std::vector<StyleTrials::Call> calls);
    void reportFaults(const StyleSource& source, const std::vector<StyleTrials::Fault>& faults);
    std::string assembleScript(const std::string& text, StyleSource* source);
    bool fail(const std::string& name, const std::string& report);
    // Spends one counted use of style `name`: true for the last one.
    bool spendStyleUse(const std::string& name);

    ConfigCatalog& catalog_;
    std::map<std::string, std::string> failedStyles_;
    std::map<std::string, PreparedStyle> prepared_;
    std::map<std::string, std::set<std::string>> defined_; // style -> the asked-about functions it defines
    std::map<std::string, size_t> styleUses_;              // style name -> counted uses left
    std::set<std::string> includesMet_;                    // includes some style has been assembled with
    // Last, so that it is stopped before anything else goes.
    StyleTrials styleTrials_;
};

} // namespace zop

#endif
