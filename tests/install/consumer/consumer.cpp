// Reads a frame's description through osgDB with the installed plug-in and
// prints the names of its maps, one per line; exit status 0 when the read
// was loaded. Also touches zopcommon and jsonxx, so that their installed
// headers and libraries are shown to be usable.
#include <jsonxx.h>
#include <zop/MapFrame.h>
#include <zop/Notify.h>

#include <osgDB/Options>
#include <osgDB/Registry>

#include <iostream>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zop_consumer FRAME" << std::endl;
        return 2;
    }
    zop::setNotifyLevel(zop::NOTIFY_ERROR);

    jsonxx::Object probe;
    if (!probe.parse("{ relaxed: 'yes', }") || probe.get<jsonxx::String>("relaxed") != "yes") {
        std::cerr << "jsonxx: the relaxed dialect did not parse" << std::endl;
        return 1;
    }

    // osgDB finds the plug-in in <libdir>/osgPlugins-<version>/.
    osgDB::Registry::instance()->getLibraryFilePathList().push_front(ZOP_LIBRARY_DIR);

    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setPluginData(zop::LoadConfigKey, reinterpret_cast<void*>(1));
    osgDB::ReaderWriter::ReadResult read = osgDB::Registry::instance()->readObject(argv[1], options.get());
    zop::MapFrameResult* result = dynamic_cast<zop::MapFrameResult*>(read.getObject());
    if (!read.success() || !result || !result->frameInfo) {
        std::cerr << "read failed: " << read.statusMessage() << std::endl;
        return 1;
    }
    std::unique_ptr<zop::MapFrameInfo> info(result->frameInfo); // ours from here

    std::vector<zop::MapInfo*> maps;
    info->getSortedMapRecords(maps);
    for (const zop::MapInfo* map : maps) std::cout << map->getName() << '\n';
    return 0;
}
