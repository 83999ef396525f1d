// The readable form of what a read gives the viewer: aligned tables of maps,
// layers, effects, modules and viewpoints, and a summary of the map node.
#ifndef ZOPGLOBE_FRAMETREE_H
#define ZOPGLOBE_FRAMETREE_H 1

#include <zop/MapFrame.h>

#include <ostream>
#include <string>
#include <vector>

namespace zopglobe {

// Prints the rows with every column but the last padded to its widest cell;
// control characters in cells are shown escaped (terminalText).
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows, const std::string& indent);

// Children of a Config on one line: "a=1 b=x c{d=2}".
std::string flatConfig(const osgEarth::Config& config);

// Any of the three may be null; sections without content are left out.
void printFrameTree(std::ostream& out, const osgEarth::MapNode* mapNode, zop::MapFrameInfo* frameInfo,
                    const std::vector<osgEarth::Viewpoint>* viewpoints, const std::string& indent);

} // namespace zopglobe

#endif
