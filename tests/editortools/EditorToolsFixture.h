#pragma once

#include "tests/campaigns/CampaignFixture.h"

#include <QStringList>
#include <QVariant>
#include <memory>

class QWebEnginePage;
class TQvDBFormListListasCorreo;

// Runs a script in the page (in a world apart from the page's own scripts) and waits for its
// result (invalid after a time-out).
QVariant evalJs(QWebEnginePage* page, const QString& script, int timeoutMs = 60000);

// A campaign test (data folder, database, mail servers) whose windows share its connection, with
// the hidden lists window the editor keeps, and every message box recorded instead of shown.
class EditorToolsTest : public CampaignTest
{
protected:
    EditorToolsTest();
    ~EditorToolsTest() override;
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<TQvDBFormListListasCorreo> m_lists;
    QStringList m_messages;
};
