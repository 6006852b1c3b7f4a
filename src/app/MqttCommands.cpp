/*
 * Carries out one broker command for unit n by driving the same objects the operator's windows
 * use: the poll cycle's power click, a set-point editor, a mode chooser or a scenario chooser,
 * each built and activated on the spot. Common refusals are checked first, then each kind checks
 * its own limits. A command that would change nothing is accepted without a request. An accepted
 * command returns the request it produced and adds a history line that starts with MQTT.
 */
#include "app/MqttCommands.h"

#include "app/ModeChooser.h"
#include "app/Program.h"
#include "app/ScenarioChooser.h"
#include "app/SetPointEditor.h"
#include "history/History.h"
#include "link/PollCycle.h"
#include "link/Protocol.h"

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// A refusal: not accepted, the reason for the broker, and no request.
MqttCommandSink::Outcome Refused(const QString &reason)
{
    return {false, reason, QString()};
}

const QString &ModeText(int row)
{
    static const std::array<QString, 5> texts = {u"Отключено"_s, u"Обогрев"_s, u"Охлаждение"_s,
                                                 u"Авто переключ."_s, u"Вентиляция"_s};
    return texts[std::size_t(std::clamp(row, 0, 4))];
}

} // namespace

MqttCommandSink::Outcome MqttCommands::execute(int n, Kind kind, int value)
{
    UnitTable &u = p_.u;
    // The order of these checks decides which reason is reported when several apply.
    if (n < 1 || n > std::min(u.nAHU, MaxnAHU) || !u.IsShowAHU[n] || !u.IsCorrectIP[n])
        return Refused(u"вентустановка не используется"_s);
    if (u.IsServiceMode)
        return Refused(u"программа в сервисном режиме"_s);
    if (u.IsArchDataProc[n])
        return Refused(u"идёт обмен архивом"_s);
    if (u.StateTCPConn[n] != 1)
        return Refused(u"нет связи с вентустановкой"_s);

    QString request;
    QString line;
    switch (kind) {
    case Power: {
        const bool on = value != 0;
        // Asking for the state the unit already has is accepted with a note and no request, so
        // nothing is queued.
        if ((u.PwrAHU[n] != 0) == on)
            return {true, on ? u"уже включена"_s : u"уже отключена"_s, QString()};
        if (u.IsFatalErrorAHU[n])
            return Refused(u"критическая ошибка вентустановки"_s);
        if (on && u.BtnPwrBlock[n])
            return Refused(u"кнопка включения заблокирована"_s);
        // PwrClick decides by itself whether to queue; IsReqvChnData set afterwards is the sign
        // that it did, and the queued line is then taken from StrForSend_woPass_Old.
        p_.poll().PwrClick(n);
        if (!u.IsReqvChnData[n])
            return Refused(u"команда не поставлена в очередь"_s);
        request = u.StrForSend_woPass_Old[n];
        line = on ? u"Вкл."_s : u"Откл."_s;
        break;
    }
    case Temperature:
    case Fan: {
        if (kind == Fan && u.IsVAV[n])
            return Refused(u"скорость вентустановки с VAV задаётся по зонам"_s);
        SetPointEditor editor;
        editor.prepare(p_, n, kind == Temperature ? SetPointEditor::Temperature : SetPointEditor::Speed,
                       false);
        editor.FormActivate();
        // The value must lie on the editor's step grid counted from MinVal: with MinVal 10 and
        // StepVal 5, 15 passes and 12 is refused because (12 - 10) % 5 is 2.
        if (value < editor.MinVal || value > editor.MaxVal || (value - editor.MinVal) % editor.StepVal != 0)
            return Refused(u"значение вне пределов %1..%2"_s.arg(editor.MinVal).arg(editor.MaxVal));
        editor.CurVal = value;
        // ImgRetClick gives false when nothing changes; that counts as done, with no request.
        if (!editor.ImgRetClick(p_))
            return {true, u"значение уже задано"_s, QString()};
        request = editor.request();
        line = kind == Temperature ? u"Задание Т %1°"_s.arg(value) : u"Задание V %1"_s.arg(value);
        break;
    }
    case Mode: {
        if (value == 0) {
            // Home Assistant's "off" is the power, not the panel's mode without heating or cooling.
            return execute(n, Power, 0);
        }
        static const std::array<ModeChooser::Row, 5> rows = {
            ModeChooser::Off, ModeChooser::Heat, ModeChooser::Cool, ModeChooser::Auto, ModeChooser::Off};
        // Values outside 0..4 are held at the nearest end before indexing.
        const ModeChooser::Row row = rows[std::size_t(std::clamp(value, 0, 4))];
        ModeChooser chooser;
        chooser.FormActivate(p_, n);
        if (!chooser.available(p_, row))
            return Refused(u"режим недоступен для этой вентустановки"_s);
        request = chooser.click(p_, row);
        // An empty request from click means the unit is already in that mode.
        if (request.isEmpty())
            return {true, u"режим уже задан"_s, QString()};
        line = u"Режим "_s + ModeText(value);
        break;
    }
    case Scenario: {
        if (value < 1 || value > 8)
            return Refused(u"номер сценария вне пределов 1..8"_s);
        ScenarioChooser chooser;
        chooser.FormShow(p_, n);
        request = chooser.start(p_, value);
        if (request.isEmpty())
            return Refused(u"сценарий не запущен"_s);
        // The scenario's own name is used when the table has one, otherwise its number.
        line = u"Сценарий "_s +
               (TableText(ScenName, value).isEmpty() ? QString::number(value) : ScenName[std::size_t(value)]);
        break;
    }
    }
    // Only commands that reach this point leave a history line; refusals and already-set cases
    // return earlier.
    p_.history().ComposeHistoryMsg(n, kHistoryCode, u"MQTT: "_s + line, false);
    return {true, QString(), request};
}

} // namespace kvu
