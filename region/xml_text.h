// Text for XML (the SVG pictures): character data and attribute values.
#ifndef TOLLGROVE_REGION_XML_TEXT_H_
#define TOLLGROVE_REGION_XML_TEXT_H_

#include <string>

// Appends UTF-8 `utf8` as XML character data or a quoted attribute value:
// markup characters escaped; characters XML 1.0 cannot hold (controls but
// tab and line ends, U+FFFE, U+FFFF, bytes that are not UTF-8) become U+FFFD.
void AppendXmlText(std::string& out, const std::string& utf8);

#endif  // TOLLGROVE_REGION_XML_TEXT_H_
