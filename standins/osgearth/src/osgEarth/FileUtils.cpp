/*
 * Resolves file names and URLs against the file that refers to them, and does small file-system
 * chores such as touching files and making parent directories. The path helpers meet in
 * getFullPath(), which picks URL or local handling, cuts the referrer down to its directory,
 * appends the relative path and lets normalize() fold the result. Nothing is kept between calls,
 * and failures show only in the return values.
 */
#include <osgEarth/FileUtils>

#include <cerrno>
#include <sys/stat.h>
#include <utime.h>
#include <osgEarth/StringUtils>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace
{
    // Length of "scheme:" when the text starts with scheme://, else 0.
    std::string::size_type schemeLength(const std::string& s)
    {
        const std::string::size_type pos = s.find("://");
        if (pos == std::string::npos || pos == 0)
            return 0;
        for (std::string::size_type i = 0; i < pos; ++i)
        {
            // The cast matters because isalnum() is undefined for negative char values.
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (!(::isalnum(c) || c == '+' || c == '-' || c == '.'))
                return 0;
        }
        return pos + 1;
    }

    bool isURL(const std::string& s)
    {
        return schemeLength(s) > 0;
    }

    bool isFileURL(const std::string& s)
    {
        return osgEarth::startsWith(s, "file://", false);
    }

    bool isSeparator(char c)
    {
        return c == '/' || c == '\\';
    }

    // Query and fragment of a URL stay out of path folding.
    void splitQuery(const std::string& url, std::string& path, std::string& query)
    {
        const std::string::size_type q = url.find_first_of("?#", schemeLength(url) + 2);
        if (q == std::string::npos)
        {
            path = url;
            query.clear();
        }
        else
        {
            path = url.substr(0, q);
            query = url.substr(q);
        }
    }

    /**
     * Splits on / and \, drops "." segments and lets ".." remove the segment
     * before it. The root of an absolute path, a drive and a URL's
     * scheme and host are never removed.
     */
    std::string normalize(const std::string& input)
    {
        std::vector<std::string> segments;
        std::string current;
        for (char c : input)
        {
            if (isSeparator(c))
            {
                segments.push_back(current);
                current.clear();
            }
            else
                current.push_back(c);
        }
        // Pushed even when empty, so "a/b/" keeps its trailing slash when the segments are joined
        // again.
        segments.push_back(current);

        std::size_t protectedCount = 0;
        if (isURL(input))
            protectedCount = std::min<std::size_t>(3, segments.size()); // "http:", "", "host"
        else if (!input.empty() && isSeparator(input[0]))
            protectedCount = 1; // leading root
        else if (input.size() >= 2 && input[1] == ':' && ::isalpha(static_cast<unsigned char>(input[0])))
            protectedCount = 1; // drive

        std::vector<std::string> out;
        for (std::size_t i = 0; i < segments.size(); ++i)
        {
            const std::string& seg = segments[i];
            if (i >= protectedCount)
            {
                if (seg == ".")
                    continue;
                if (seg == "..")
                {
                    // A ".." that would climb above the protected segments is dropped: "/a/../b"
                    // gives "/b", and "/../a" gives "/a".
                    if (out.size() > protectedCount)
                        out.pop_back();
                    continue;
                }
            }
            out.push_back(seg);
        }

        std::string result;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            if (i > 0)
                result.push_back('/');
            result += out[i];
        }
        // A path that was only a root stays a root.
        if (result.empty() && protectedCount == 1 && !input.empty() && isSeparator(input[0]))
            result = "/";
        return result;
    }

    std::string localRealPath(const std::string& path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return path;
        // realpath() needs room for PATH_MAX bytes. A path that is missing or cannot be resolved
        // comes back unchanged.
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf) == 0L)
            return path;
        return std::string(buf);
    }
}

namespace osgEarth
{
    bool isRelativePath(const std::string& fileName)
    {
        if (fileName.empty())
            return true;
        if (isSeparator(fileName[0]))
            return false;
        // A drive counts as absolute only with a separator after it, so "C:/data" is absolute but
        // "C:data" is relative.
        if (fileName.size() >= 3 && fileName[1] == ':' && isSeparator(fileName[2]) &&
            ::isalpha(static_cast<unsigned char>(fileName[0])))
            return false;
        return !isURL(fileName);
    }

    bool containsServerAddress(const std::string& fileName)
    {
        const std::string::size_type n = schemeLength(fileName);
        if (n == 0)
            return false;
        const std::string scheme = toLower(fileName.substr(0, n - 1));
        return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
    }

    std::string getFullPath(const std::string& relativeTo, const std::string& relativePath)
    {
        // An absolute path or URL, or any path without a referrer, is returned as given, without
        // folding.
        if (relativeTo.empty() || (!relativePath.empty() && !isRelativePath(relativePath)))
            return relativePath;

        if (relativePath.empty())
            return relativeTo;

        std::string referrer = relativeTo;
        std::string dir;
        if (isURL(referrer) && !isFileURL(referrer))
        {
            std::string path, query;
            // The referrer's query is dropped, so that slashes inside it are not taken for
            // directories. The relative path's own query is set aside below and put back after
            // folding.
            splitQuery(referrer, path, query);
            const std::string::size_type hostStart = schemeLength(path) + 2;
            const std::string::size_type sep = path.find_last_of("/\\");
            dir = (sep == std::string::npos || sep < hostStart) ? path : path.substr(0, sep);

            std::string joined = dir + "/" + relativePath;
            std::string jpath, jquery;
            splitQuery(joined, jpath, jquery);
            return normalize(jpath) + jquery;
        }

        if (isFileURL(referrer))
            referrer = referrer.substr(7);

        // Symbolic links are resolved before the file name is cut off, so the relative path starts
        // from the directory where the referrer really lies.
        referrer = localRealPath(referrer);
        const std::string::size_type sep = referrer.find_last_of("/\\");
        if (sep == std::string::npos)
            return normalize(relativePath);

        dir = referrer.substr(0, sep);
        return normalize(dir + "/" + relativePath);
    }

    bool touchFile(const std::string& path)
    {
        // A null times argument sets both file times to now. A missing file is not created and
        // gives false.
        return ::utime(path.c_str(), 0L) == 0;
    }

    TimeStamp getLastModifiedTime(const std::string& path)
    {
        struct stat st;
        // Zero stands for a file that cannot be examined.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    }

    bool makeDirectoryForFile(const std::string& path)
    {
        const std::string::size_type sep = path.find_last_of('/');
        // Ends the recursion: there is no parent to make for "c.txt" or "/c.txt".
        if (sep == std::string::npos || sep == 0)
            return true;
        const std::string dir = path.substr(0, sep);
        struct stat st;
        // An existing parent ends the climb, and gives false if it is not a directory.
        if (::stat(dir.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode);
        // Parents are made from the top down, since mkdir() makes one level only: "a/b/c.txt"
        // makes "a", then "a/b".
        if (!makeDirectoryForFile(dir))
            return false;
        // Another process may make it at the same time.
        return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
    }
}
