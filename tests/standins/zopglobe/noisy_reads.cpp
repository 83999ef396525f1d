// Test-only library, preloaded into tav: every read through osgDB first
// writes to standard output in each way a library can (OSG's notification
// stream, std::cout, C stdio, the descriptor itself), then reads as usual.
#include <osg/Notify>
#include <osgDB/Registry>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

void makeNoise(const std::string& file)
{
    osg::notify(osg::ALWAYS) << "noise: osg::notify ALWAYS " << file << std::endl;
    osg::notify(osg::NOTICE) << "noise: osg::notify NOTICE" << std::endl;
    std::cout << "noise: std::cout" << std::endl;
    std::printf("noise: printf\n"); // left in stdio's buffer
    static const char raw[] = "noise: write(1)\n";
    if (write(1, raw, sizeof raw - 1) < 0) std::perror("noise");
}

struct NoisyReads : osgDB::Registry::ReadFileCallback {
    osgDB::ReaderWriter::ReadResult readObject(const std::string& file, const osgDB::Options* options) override
    {
        makeNoise(file);
        return osgDB::Registry::ReadFileCallback::readObject(file, options);
    }
};

struct Install {
    Install() { osgDB::Registry::instance()->setReadFileCallback(new NoisyReads); }
} install;

} // namespace
