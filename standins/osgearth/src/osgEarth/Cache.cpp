/*
 * Stores texts and their metadata as files, with a folder per bin below one root folder.
 * CacheFactory::create checks the driver name and makes a FileSystemCache, which settles the root
 * and hands out bins by name, plus a default bin kept apart from the named ones. A bin turns a key
 * into a path, writes through a temporary file and a rename, and checks sizes and checksum before
 * it returns an entry. The map of bins is guarded by a mutex; the bins' file work takes no lock
 * and relies on the rename instead.
 */
#include <osgEarth/Cache>
#include <osgEarth/FileUtils>
#include <osgEarth/Notify>
#include <osgEarth/StringUtils>
#include <osgEarthDrivers/cache_filesystem/FileSystemCache>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace osgEarth;

    // An entry is one file: a header line, the metadata (JSON) and the text.
    // The header gives both sizes and a checksum of the text, so that a
    // truncated or damaged entry is found out and read as missing. Entries
    // are written under a temporary name and renamed into place: a reader,
    // in this process or another, sees a whole old entry or a whole new one.
    const char* const ENTRY_MAGIC = "zopearth-cache-entry 1";
    const char* const ENTRY_SUFFIX = ".entry";

    unsigned long long checksum(const std::string& text)
    {
        // FNV-1a, 64 bits
        unsigned long long h = 14695981039346656037ull;
        for (const char c : text)
        {
            // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and
            // the same text would get a different sum there. The multiplication below wraps modulo
            // 2^64, as unsigned arithmetic does.
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        return h;
    }

    // A key as a path below the bin's folder that never leaves it: segments
    // that would climb or stay ("..", ".", empty) are spelled out, and an
    // over-long segment becomes its hash.
    std::string entryPath(const std::string& key, bool hashKeys)
    {
        if (hashKeys)
            return Stringify() << std::hex << hashString(key);

        const std::string legal = toLegalFileName(key);
        std::string out;
        std::string::size_type start = 0;
        // The test is <= so that an empty last segment is still seen: an empty name gives "{}" and
        // "a/" gives "a/{}". For "a//b" the segments start at 0, 2 and 3, which gives "a/{}/b";
        // start then becomes 5, past the size of 4, and the loop ends.
        while (start <= legal.size())
        {
            std::string::size_type end = legal.find('/', start);
            if (end == std::string::npos)
                end = legal.size();
            std::string segment = legal.substr(start, end - start);
            if (segment.empty())
                segment = "{}";
            else if (segment.find_first_not_of('.') == std::string::npos)
                replaceIn(segment, ".", "{2e}");
            else if (segment.size() > 200)
                segment = Stringify() << "{" << std::hex << hashString(segment) << "}";
            if (!out.empty())
                out += '/';
            out += segment;
            start = end + 1;
        }
        return out;
    }

    class FileSystemCacheBin : public CacheBin
    {
    public:
        // No folder is made here; write() makes the folders an entry needs, so a bin that is only
        // read leaves the disk as it was.
        FileSystemCacheBin(const std::string& binID, const std::string& rootPath)
            : CacheBin(binID), _binPath(rootPath + "/" + binID), _warned(false)
        {
        }

        ReadResult readObject(const std::string& key) override { return readEntry(key); }

        // Images are not kept in this cache: every look-up is a miss, whatever the key.
        ReadResult readImage(const std::string& /*key*/) override { return ReadResult(); }

        ReadResult readString(const std::string& key) override
        {
            ReadResult r = readEntry(key);
            return r.succeeded() && r.get<StringObject>() ? r : ReadResult();
        }

        // Stores StringObject and nothing else. Another type, or a null object, returns false
        // without a warning, since that says nothing about the folder.
        bool write(const std::string& key, const osg::Object* object, const Config& metadata) override
        {
            const StringObject* text = dynamic_cast<const StringObject*>(object);
            if (!text)
                return false;
            const std::string path = pathOf(key);
            if (!makeDirectoryForFile(path))
                return failed(path, errno);

            const std::string meta = metadata.toJSON();
            std::ostringstream header;
            // The sizes are decimal and the checksum hexadecimal, because std::hex comes after the
            // sizes; parseEntry switches at the same place. The text "hello" with an empty
            // metadata tree, whose JSON is two quote characters, gives the sizes 5 and 2.
            header << ENTRY_MAGIC << ' ' << text->getString().size() << ' ' << meta.size() << ' ' << std::hex
                   << checksum(text->getString()) << '\n';
            const std::string head = header.str();

            static std::atomic<unsigned> s_serial(0);
            // The process id and the counter keep writers in several processes or threads from
            // sharing a temporary file, and O_EXCL refuses a name that exists. The file lies
            // beside its target, so the rename stays within one file system.
            const std::string temp = Stringify() << path << ".tmp." << ::getpid() << "." << s_serial++;
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                return failed(path, errno);
            const bool written = writeAll(fd, head) && writeAll(fd, meta) && writeAll(fd, text->getString());
            // errno is saved before close() and unlink() can change it. When the writes went well
            // and close() fails, error stays 0 and EIO is reported.
            const int error = written ? 0 : errno;
            if (::close(fd) != 0 || !written)
            {
                ::unlink(temp.c_str());
                return failed(path, error ? error : EIO);
            }
            if (::rename(temp.c_str(), path.c_str()) != 0)
            {
                // Saved first, as unlink() may overwrite errno.
                const int renameError = errno;
                ::unlink(temp.c_str());
                return failed(path, renameError);
            }
            return true;
        }

        RecordStatus getRecordStatus(const std::string& key) override
        {
            // Existence is the whole test: the contents are not read, so a damaged entry counts as
            // present here although readEntry would treat it as missing.
            struct stat st;
            return ::stat(pathOf(key).c_str(), &st) == 0 ? STATUS_OK : STATUS_NOT_FOUND;
        }

        // Returns false as well when there was no entry to remove.
        bool remove(const std::string& key) override { return ::unlink(pathOf(key).c_str()) == 0; }

        bool touch(const std::string& key) override { return touchFile(pathOf(key)); }

    private:
        std::string pathOf(const std::string& key) const
        {
            return _binPath + "/" + entryPath(key, getHashKeys()) + ENTRY_SUFFIX;
        }

        // One write() may take just part of the data, so the loop goes on from what was stored. An
        // interrupted call is repeated. Empty data succeeds without a call.
        static bool writeAll(int fd, const std::string& data)
        {
            std::size_t done = 0;
            while (done < data.size())
            {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        }

        // A folder that cannot be written is said once per bin; reads go on
        // without storing.
        bool failed(const std::string& path, int error)
        {
            // exchange() returns the old value, so of several threads failing at once one alone
            // sees false and prints. The result is false in either case, which lets write() return
            // it directly.
            if (!_warned.exchange(true))
            {
                OE_WARN << "[FileSystemCache] cannot write to the cache bin " << _binPath << " ("
                        << std::strerror(error) << ", at " << path << "); reads go on without storing" << std::endl;
            }
            return false;
        }

        // An entry that cannot be opened is a silent miss; one that opens but does not hold
        // together is a miss with a notice.
        ReadResult readEntry(const std::string& key)
        {
            const std::string path = pathOf(key);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return ReadResult();
            struct stat st;
            std::string data;
            // Asked of the open descriptor, not the path: size and time then belong to the file
            // being read, even if a writer renames a new entry into place meanwhile.
            bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            if (ok)
            {
                data.resize(static_cast<std::size_t>(st.st_size));
                std::size_t done = 0;
                while (ok && done < data.size())
                {
                    const ssize_t n = ::read(fd, &data[done], data.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    // A result of 0 means the file ended before the size fstat() gave. Counting it
                    // as a failure also keeps the loop from running for ever.
                    ok = n > 0;
                    if (ok)
                        done += static_cast<std::size_t>(n);
                }
            }
            ::close(fd);

            std::string text;
            Config meta;
            if (!ok || !parseEntry(data, text, meta))
            {
                OE_INFO << "[FileSystemCache] ignoring the damaged entry " << path << std::endl;
                return ReadResult();
            }
            ReadResult r(new StringObject(text), meta);
            r.setLastModifiedTime(st.st_mtime);
            return r;
        }

        static bool parseEntry(const std::string& data, std::string& text, Config& meta)
        {
            const std::string::size_type eol = data.find('\n');
            if (eol == std::string::npos)
                return false;
            std::istringstream header(data.substr(0, eol));
            std::string magic, version;
            std::size_t textSize = 0, metaSize = 0;
            unsigned long long sum = 0;
            // The magic constant holds a space, so >> yields it as two words, which are joined
            // again for the comparison.
            if (!(header >> magic >> version >> textSize >> metaSize >> std::hex >> sum))
                return false;
            if (magic + " " + version != ENTRY_MAGIC)
                return false;
            const std::size_t body = eol + 1;
            // Both sizes come from the file, so their sum may wrap: 5 and 2^64 - 1 add up to 4,
            // which is less than 5 and is rejected. The subtraction cannot wrap, since eol lies
            // inside data.
            if (data.size() - body != metaSize + textSize || metaSize + textSize < metaSize)
                return false;
            text = data.substr(body + metaSize);
            if (checksum(text) != sum)
                return false;
            // Metadata of size 0 must skip the parser, which rejects an empty text.
            return metaSize == 0 || meta.fromJSON(data.substr(body, metaSize));
        }

        std::string _binPath;
        std::atomic<bool> _warned;
    };

    class FileSystemCache : public Cache
    {
    public:
        FileSystemCache(const CacheOptions& options) : Cache(options)
        {
            Drivers::FileSystemCacheOptions fsco(options);
            // The path in the options comes before the environment variable. A root that is set is
            // then resolved against the options' referrer, if there is one.
            std::string root = fsco.rootPath().isSet() ? fsco.rootPath().get() : std::string();
            if (root.empty())
            {
                const char* env = ::getenv(OSGEARTH_ENV_CACHE_PATH);
                root = env ? env : "";
            }
            if (!root.empty() && !options.referrer().empty())
                root = getFullPath(options.referrer(), root);
            // "/data//" becomes "/data", while a lone "/" is kept.
            while (root.size() > 1 && root[root.size() - 1] == '/')
                root.erase(root.size() - 1);
            _rootPath = root;
            // Without a root the object still exists, but is marked as not usable.
            _ok = !_rootPath.empty();
        }

        CacheBin* addBin(const std::string& binID) override
        {
            std::lock_guard<std::mutex> lock(_binsMutex);
            // operator[] makes a null slot for a new name, filled below; a known name gives the
            // bin made earlier. The cache keeps the reference behind the returned pointer.
            osg::ref_ptr<CacheBin>& bin = _bins[binID];
            if (!bin.valid())
                bin = new FileSystemCacheBin(binID, _rootPath);
            return bin.get();
        }

        CacheBin* getOrCreateDefaultBin() override
        {
            std::lock_guard<std::mutex> lock(_binsMutex);
            // The default bin is not entered in _bins, so getBin and removeBin do not reach it.
            if (!_defaultBin.valid())
                _defaultBin = new FileSystemCacheBin("__default", _rootPath);
            return _defaultBin.get();
        }

    private:
        std::string _rootPath;
    };
}

namespace osgEarth
{
    CacheOptions::~CacheOptions() { }

    Cache::Cache(const CacheOptions& options) : _ok(true), _options(options) { }

    // A copy takes over the state and the options, but starts with no bins of its own.
    Cache::Cache(const Cache& rhs, const osg::CopyOp& op) : osg::Object(rhs, op), _ok(rhs._ok), _options(rhs._options)
    {
    }

    Cache::~Cache() { }

    // Looks up without creating: an unknown name gives null, where addBin would make the bin.
    CacheBin* Cache::getBin(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(_binsMutex);
        std::map<std::string, osg::ref_ptr<CacheBin>>::const_iterator i = _bins.find(name);
        return i != _bins.end() ? i->second.get() : 0L;
    }

    void Cache::removeBin(CacheBin* bin)
    {
        std::lock_guard<std::mutex> lock(_binsMutex);
        for (std::map<std::string, osg::ref_ptr<CacheBin>>::iterator i = _bins.begin(); i != _bins.end(); ++i)
        {
            if (i->second.get() == bin)
            {
                // erase() invalidates the iterator, so the search has to end here. The cache's
                // reference goes; nothing here deletes the bin's files.
                _bins.erase(i);
                return;
            }
        }
    }

    // Returns null for a missing or unknown driver. Otherwise the new object has no owner yet, so
    // the caller has to hold it in a ref_ptr.
    Cache* CacheFactory::create(const CacheOptions& options)
    {
        if (options.getDriver().empty())
        {
            OE_WARN << "[CacheFactory] no driver set in the cache options" << std::endl;
            return 0L;
        }
        if (options.getDriver() != "filesystem")
        {
            OE_WARN << "[CacheFactory] no cache driver \"" << options.getDriver() << "\" (only \"filesystem\")"
                    << std::endl;
            return 0L;
        }
        return new FileSystemCache(options);
    }
}
