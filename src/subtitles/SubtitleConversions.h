#pragma once
// Cue-text conversions for the subtitle writers: the SRT/WebVTT markup of a cue ("<i>", "<b>",
// "<u>", "<font color=...>" and their closing tags; lines separated by '\n') turned into the
// markup of Spruce STL, iTunes Timed Text and 3GPP Timed Text, and XML escaping.
#include <QString>

// "\n" -> "|" (a final one dropped); <i>, <b>, <u> and their closings -> ^I, ^B, ^U. Tags are
// matched exactly as written, in lower case.
QString stringForSTLExport(const QString &text);

// Unclosed <b>, <i>, <u>, <font color=...> closed; "\n" -> "<br/>"; the tags become
// <span style="italic|bold|underline"> ... </span>, "<font color=" becomes "<span style=".
// Tags are matched regardless of case.
QString stringForITTExport(const QString &text);

// Unclosed <b>, <i>, <u> closed; they become <text styleID="2|3|4"> ... </text> (bold 2,
// italic 3, underline 4). Line feeds stay. Tags are matched regardless of case.
QString stringFor3GPPExport(const QString &text);

// & < > ' " escaped as XML entities ("&" first).
QString stringByEncodingXMLCharacters(const QString &text);

// For each surplus of `open` over `close` (counted regardless of case, non-overlapping), one
// `close` is added: before a final line feed when the text ends with one, else at the end.
QString closingUnclosedTags(const QString &text, const QString &open, const QString &close);
