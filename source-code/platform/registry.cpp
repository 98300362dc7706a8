/*
 * Keeps key and value pairs in a text file and turns the file-type ones into desktop and MIME
 * files. Nothing is cached: a get reads the whole store again, and a set reads it, changes or adds
 * an entry and writes it all back. Publishing groups the extension keys by ProgID, looks up the
 * command, title and icon of each, and writes a MIME package and a desktop entry for those that
 * have a command.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string home_folder(const char *variable, const char *fallback)
{
    // An empty variable counts as unset. Without HOME either, the path starts at the current
    // folder, as in "./.config".
    const char *value = std::getenv(variable);
    if (value && value[0])
        return value;
    const char *home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/" + fallback;
}

void make_folders(const std::string &path)
{
    // Starts at 1 so that a leading slash does not ask for an empty path. "/a/b/c" makes "/a" and
    // then "/a/b"; the last part is taken as the file's name. The result of mkdir is ignored, as
    // it also fails for a folder that exists.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
}

Entries read_store()
{
    Entries entries;
    std::ifstream in(registry_store_path());
    std::string line;
    while (std::getline(in, line)) {
        // The first " = " splits the line, so a value may hold another: "a = b = c" gives the key
        // "a" and the value "b = c". Lines without one are dropped, and are gone from the file
        // after the next write.
        size_t split = line.find(" = ");
        if (split == std::string::npos)
            continue;
        entries.emplace_back(line.substr(0, split), line.substr(split + 3));
    }
    return entries;
}

void write_store(const Entries &entries)
{
    std::string path = registry_store_path();
    // Opening an ofstream does not make missing folders, so they have to exist first.
    make_folders(path);
    std::ofstream out(path, std::ios::trunc);
    for (const auto &entry : entries)
        out << entry.first << " = " << entry.second << "\n";
}

// Registry values hold one line; a line break in a value would split the store.
std::string one_line(const char *text)
{
    std::string value(text ? text : "");
    for (char &c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    return value;
}

std::string xml_escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A Windows command line "C:\folder\prog.exe -a -b=%1" as a desktop Exec line.
std::string desktop_exec(const std::string &command)
{
    std::string exec;
    // The example above comes out as "C:/folder/prog -a -b=%f".
    for (size_t i = 0; i < command.size(); i++) {
        if (command.compare(i, 2, "%1") == 0) {
            exec += "%f";
            i++;
        } else if (command.compare(i, 4, ".exe") == 0 && (i + 4 == command.size() || command[i + 4] == ' ')) {
            // Reached only when ".exe" ends the command or stands before a space. These 3 and the
            // loop's own step pass its four characters.
            i += 3;
        } else if (command[i] == '\\') {
            exec += '/';
        } else {
            exec += command[i];
        }
    }
    return exec;
}

}  // namespace

std::string registry_store_path()
{
    const char *file = std::getenv("VEK_REGISTRY_FILE");
    if (file && file[0])
        return file;
    return home_folder("XDG_CONFIG_HOME", ".config") + "/vekeng/registry";
}

void registry_set_default(const char *key, const char *value)
{
    Entries entries = read_store();
    // Cleaned before the search, so a key is compared in the form it has in the store. Null
    // becomes an empty string.
    std::string name = one_line(key), text = one_line(value);
    bool replaced = false;
    // There is no break: if the file holds the key twice, both entries get the new value.
    for (auto &entry : entries)
        if (entry.first == name) {
            entry.second = text;
            replaced = true;
        }
    if (!replaced)
        entries.emplace_back(name, text);
    write_store(entries);
}

std::string registry_get_default(const char *key)
{
    // The first match wins. The key must not be null and is compared as given, without the
    // cleaning that registry_set_default does.
    for (const auto &entry : read_store())
        if (entry.first == key)
            return entry.second;
    return std::string();
}

void registry_publish_desktop_entry()
{
    Entries entries = read_store();
    // ProgID -> its extensions.
    std::vector<std::pair<std::string, std::vector<std::string>>> types;
    // Extension keys start with a dot. With ".abc" and ".def" both set to "Model", types holds one
    // item, "Model" with "abc" and "def".
    for (const auto &entry : entries) {
        if (entry.first.empty() || entry.first[0] != '.')
            continue;
        bool known = false;
        for (auto &type : types)
            if (type.first == entry.second) {
                type.second.push_back(entry.first.substr(1));
                known = true;
            }
        if (!known)
            types.push_back({entry.second, {entry.first.substr(1)}});
    }

    std::string data_home = home_folder("XDG_DATA_HOME", ".local/share");
    for (const auto &type : types) {
        const std::string &progid = type.first;
        // Without a command there is nothing to start, so neither file is written for this ProgID.
        std::string command = registry_get_default((progid + "\\Shell\\open\\command").c_str());
        if (command.empty())
            continue;
        std::string title = registry_get_default((progid + "\\Shell\\open").c_str());
        std::string icon = registry_get_default((progid + "\\DefaultIcon").c_str());
        for (char &c : icon)
            if (c == '\\')
                c = '/';

        std::ostringstream mime;
        mime << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
        std::string mime_list;
        for (const std::string &extension : type.second) {
            // The same string goes into the MIME package and the desktop entry's MimeType list,
            // and it is what ties the two files together. ProgID "Model" and extension "abc" give
            // "model/x-Model-abc".
            std::string mime_type = "model/x-" + progid + "-" + extension;
            mime_list += mime_type + ";";
            mime << "  <mime-type type=\"" << xml_escaped(mime_type) << "\">\n"
                 << "    <comment>" << xml_escaped(extension) << " model</comment>\n"
                 << "    <glob pattern=\"*." << xml_escaped(extension) << "\"/>\n"
                 << "  </mime-type>\n";
        }
        mime << "</mime-info>\n";
        std::string mime_path = data_home + "/mime/packages/" + progid + ".xml";
        make_folders(mime_path);
        std::ofstream(mime_path, std::ios::trunc) << mime.str();

        std::string name = title;
        std::string cleaned;
        // In Windows menu texts "&" marks the access key, so "&Open" becomes "Open". When nothing
        // is left, the ProgID serves as the name.
        for (char c : name)
            if (c != '&')
                cleaned += c;
        std::string desktop_path = data_home + "/applications/" + progid + ".desktop";
        make_folders(desktop_path);
        std::ofstream desktop(desktop_path, std::ios::trunc);
        desktop << "[Desktop Entry]\n"
                << "Type=Application\n"
                << "Name=" << (cleaned.empty() ? progid : cleaned) << "\n"
                << "Exec=" << desktop_exec(command) << "\n";
        if (!icon.empty())
            desktop << "Icon=" << icon << "\n";
        // NoDisplay keeps the entry out of application menus while it can still open files of its
        // types.
        desktop << "MimeType=" << mime_list << "\n"
                << "NoDisplay=true\n";
    }
}
