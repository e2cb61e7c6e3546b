#include "support/json_query.h"

#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

std::string json_query(const std::string& path, const std::string& expression)
{
    static const char kScript[] = "import json, sys\n"
                                  "try:\n"
                                  "    d = json.load(open(sys.argv[1]))\n"
                                  "    print(eval(sys.argv[2]))\n"
                                  "except Exception as e:\n"
                                  "    print('error: %s' % e)\n";
    std::string out;
    const int code = platform_run_capture(KV_PYTHON, {"-c", kScript, path, expression}, &out);
    if (code != 0)
        return "error: python3 exited with " + std::to_string(code);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string json_query_text(const std::string& text, const std::string& expression)
{
    TempDir dir;
    test_write_file(dir.file("text.json"), text);
    return json_query(dir.file("text.json"), expression);
}
