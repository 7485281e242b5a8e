/*
 * Shows the key list from rows() as a read-only, two-column table and sizes the dialog to fit it.
 * rows() is static, so the list can be read without building a window. The constructor makes one
 * table row per entry, in the same order. The dialog deletes itself when closed.
 */
#include "key_help.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvin {

QList<QPair<QString, QString>> KeyHelpWindow::rows()
{
    return {
        {QStringLiteral("空白鍵"), QStringLiteral("停止時播放；播放或暫停時暫停／繼續")},
        {QStringLiteral("← / →"), QStringLiteral("暫停時後退／前進一秒；播放時後退／前進五秒")},
        {QStringLiteral(", / ."), QStringLiteral("暫停時後退／前進一格畫面")},
        {QStringLiteral("↑ / ↓"), QStringLiteral("音量加大／減小")},
        {QStringLiteral("M"), QStringLiteral("靜音／恢復聲音")},
        {QStringLiteral("X"), QStringLiteral("切換播放速度")},
        {QStringLiteral("F"), QStringLiteral("切換畫面模式；Esc 離開全螢幕")},
        {QStringLiteral("S"), QStringLiteral("擷取畫面")},
        {QStringLiteral("C"), QStringLiteral("連續擷取三十格畫面")},
        {QStringLiteral("Ctrl+O"), QStringLiteral("開啟檔案")},
        {QStringLiteral("Page Up / Page Down"), QStringLiteral("選擇上一個／下一個檔案")},
        {QStringLiteral("I / O"), QStringLiteral("把目前畫面設為匯出片段的開始／結束")},
        {QStringLiteral("E"), QStringLiteral("匯出片段（開始與結束之間；沒有設定時為整個影片）")},
        {QStringLiteral("L"), QStringLiteral("連續播放開／關：影片播完接著播放下一個檔案")},
        {QStringLiteral("G"), QStringLiteral("畫面上的 GPS 資訊開／關：速度、航向、位置與 GPS 時間")},
        {QStringLiteral("T"), QStringLiteral("行車時間軸開／關：所有檔案排在同一條時間軸上")},
        {QStringLiteral("P"), QStringLiteral("行車地圖開／關：GPS 軌跡畫在地圖上，依速度著色")},
        {QStringLiteral("V"), QStringLiteral("切換鏡頭畫面：主鏡頭、子母畫面、並排、三鏡頭一列")},
        {QStringLiteral("W"), QStringLiteral("切換主鏡頭：下一個鏡頭放大顯示")},
        {QStringLiteral("R"), QStringLiteral("後鏡頭左右翻轉開／關")},
        {QStringLiteral("[ ]"),
         QStringLiteral("另一鏡頭提早／延後 0.1 秒對齊主鏡頭（加 Ctrl：0.01 秒），這個資料夾會記住")},
        {QStringLiteral("B"), QStringLiteral("遮蔽模式開／關：在暫停的畫面上框出要遮蔽的車牌或人臉")},
        {QStringLiteral("F1"), QStringLiteral("顯示這個按鍵說明")},
    };
}

KeyHelpWindow::KeyHelpWindow(QWidget* parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("keyHelp"));
    setWindowTitle(QStringLiteral("按鍵說明"));

    const auto entries = rows();
    // The row count comes from the list itself, so adding an entry to rows() needs no other change
    // here.
    auto* table = new QTableWidget(int(entries.size()), 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("按鍵"), QStringLiteral("功能")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // No editing, no selection and no focus, because the table is only for reading. Keyboard focus
    // then goes to the close button.
    table->setFocusPolicy(Qt::NoFocus);
    for (int r = 0; r < entries.size(); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(entries[r].first));
        table->setItem(r, 1, new QTableWidgetItem(entries[r].second));
    }
    // The columns are fitted to their text before the last one is set to stretch. The key column
    // keeps its fitted width and the description column takes the rest.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);

    auto* close = new QPushButton(QStringLiteral("關閉"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Width is the header's total column length plus both frame sides plus 40 px. Height adds the
    // rows and the header plus 90 px for the button and margins. Example: columns of 300 px with a
    // 1 px frame give 342, which is below the 420 floor, so the width is 420.
    const int width = table->horizontalHeader()->length() + table->frameWidth() * 2 + 40;
    const int height = table->verticalHeader()->length() + table->horizontalHeader()->height() + 90;
    resize(std::max(width, 420), height);
}

}  // namespace tolvin
