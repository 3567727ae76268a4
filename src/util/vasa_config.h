// The process-wide map of the configuration file.
#ifndef VASA_CONFIG_H
#define VASA_CONFIG_H

#include <map>
#include <string>

#include "config.h"

typedef std::map<std::string, std::string> VasaConfigMap;

class VasaConfig {
public:
    static VasaConfig *getInstance();
    static void destroyInstance();

    // The stored value of `name`, or null when the file does not set it.
    const char *getProperty(const std::string &name) const;

private:
    VasaConfig();
    VasaConfig(const VasaConfig &);
    VasaConfig &operator=(const VasaConfig &);
    ~VasaConfig();

    bool is_conf_file_exist();
    void load_properties(std::FILE *fp);
    void processLine(std::string line);
    static bool trim(std::string &text);

    VasaConfigMap m_Map;
    static VasaConfig *m_Instance;
};

#endif
