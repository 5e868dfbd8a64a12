#pragma once

#include <QString>

class RecordSet;

// Where merged values go: a text sent or shown as it is, or a page that php runs, in which a
// list value is data and may never open a PHP block.
enum class MergeTarget
{
    Text,
    PhpPage
};

// Every "[[Field]]" of the row's fields replaced by the field's text (null gives ""), field after
// field in the row's order, so that a value holding a later field's token is replaced again;
// exact case. For a PHP page, every "<?" that a value wrote or completed (a value's "<" before
// the text's "?", two values side by side) becomes "<<?php ?>?", which php prints as "<?".
QString mergeFields(const QString& text, const RecordSet& row, MergeTarget target);
