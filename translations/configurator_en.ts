<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>TmForm</name>
    <message>
        <source>Tavrel Configurator</source>
        <translation>Tavrel Configurator</translation>
    </message>
    <message>
        <source>Порт устройства</source>
        <translation>Device port</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Считать</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help contents</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Об устройстве</source>
        <translation>Device information</translation>
    </message>
    <message>
        <source>MODBUS адрес</source>
        <translation>MODBUS address</translation>
    </message>
    <message>
        <source>Текущий</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>Постоянный</source>
        <translation>Permanent</translation>
    </message>
    <message>
        <source>[EEPROM]</source>
        <translation>[EEPROM]</translation>
    </message>
    <message>
        <source>LoraWAN параметры</source>
        <translation>LoRaWAN parameters</translation>
    </message>
    <message>
        <source>Идентификатор сети [Network ID]</source>
        <translation>Network ID [NID]</translation>
    </message>
    <message>
        <source>[Pin] устройства</source>
        <translation>Device PIN [Pin]</translation>
    </message>
    <message>
        <source>ABP</source>
        <translation>ABP</translation>
    </message>
    <message>
        <source>OTAA</source>
        <translation>OTAA</translation>
    </message>
    <message>
        <source>Тип активации [Activation]</source>
        <translation>Activation type [Act]</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>C</source>
        <translation>C</translation>
    </message>
    <message>
        <source>Класс устройства [Class]</source>
        <translation>Device class [Class]</translation>
    </message>
    <message>
        <source>Адрес устройства [DevAdr] /hex</source>
        <translation>Device address [DevAdr] /hex</translation>
    </message>
    <message>
        <source>Идент. устройства [DevEUI] /hex</source>
        <translation>Device EUI [DevEUI] /hex</translation>
    </message>
    <message>
        <source>Идент. подключения [JoinEUI] /hex</source>
        <translation>Join EUI [JoinEUI] /hex</translation>
    </message>
    <message>
        <source>Ключ прил. [App Key] /hex</source>
        <translation>Application key [AppKey] /hex</translation>
    </message>
    <message>
        <source>Ключ сети [Nwk Key] /hex</source>
        <translation>Network key [NwkKey] /hex</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>[NID]</source>
        <translation>[NID]</translation>
    </message>
    <message>
        <source>[Pin]</source>
        <translation>[Pin]</translation>
    </message>
    <message>
        <source>[Act]</source>
        <translation>[Act]</translation>
    </message>
    <message>
        <source>[Class]</source>
        <translation>[Class]</translation>
    </message>
    <message>
        <source>[DevAdr]</source>
        <translation>[DevAdr]</translation>
    </message>
    <message>
        <source>[DevEUI]</source>
        <translation>[DevEUI]</translation>
    </message>
    <message>
        <source>[JoinEUI]</source>
        <translation>[JoinEUI]</translation>
    </message>
    <message>
        <source>[AppKey]</source>
        <translation>[AppKey]</translation>
    </message>
    <message>
        <source>[NwkKey]</source>
        <translation>[NwkKey]</translation>
    </message>
    <message>
        <source>Дополнительно</source>
        <translation>Additional</translation>
    </message>
    <message>
        <source>Интервал вещания, сек [IV]</source>
        <translation>Uplink interval, s [IV]</translation>
    </message>
    <message>
        <source>Проверка связи, мин [CL]</source>
        <translation>Link check, min [CL]</translation>
    </message>
    <message>
        <source>Перезагрузка при отсутствии связи [CLR]</source>
        <translation>Restart when the link is lost [CLR]</translation>
    </message>
    <message>
        <source>[IV]</source>
        <translation>[IV]</translation>
    </message>
    <message>
        <source>[CL]</source>
        <translation>[CL]</translation>
    </message>
    <message>
        <source>[CLR]</source>
        <translation>[CLR]</translation>
    </message>
    <message>
        <source>Скрипты</source>
        <translation>Scripts</translation>
    </message>
    <message>
        <source>Задание команд автоматического выполнения на устройстве</source>
        <translation>Commands the device runs on its own</translation>
    </message>
    <message>
        <source>Выполнение скриптов</source>
        <translation>Script execution</translation>
    </message>
    <message>
        <source>SRAM</source>
        <translation>SRAM</translation>
    </message>
    <message>
        <source>Запрещено</source>
        <translation>Disabled</translation>
    </message>
    <message>
        <source>Разрешено</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>[SRAM]</source>
        <translation>[SRAM]</translation>
    </message>
    <message>
        <source>EEPROM</source>
        <translation>EEPROM</translation>
    </message>
    <message>
        <source>Таблица скриптов</source>
        <translation>Script table</translation>
    </message>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Period,s</source>
        <translation>Period,s</translation>
    </message>
    <message>
        <source>TimeOut,ms</source>
        <translation>TimeOut,ms</translation>
    </message>
    <message>
        <source>Length,bt</source>
        <translation>Length,bt</translation>
    </message>
    <message>
        <source>Offset,bt</source>
        <translation>Offset,bt</translation>
    </message>
    <message>
        <source>SubLen,bt</source>
        <translation>SubLen,bt</translation>
    </message>
    <message>
        <source>Marker,bt</source>
        <translation>Marker,bt</translation>
    </message>
    <message>
        <source>Payload (hex: FF FF FF ..)</source>
        <translation>Payload (hex: FF FF FF ..)</translation>
    </message>
    <message>
        <source>MODBUS CRC16Calc</source>
        <translation>MODBUS CRC16 calculator</translation>
    </message>
    <message>
        <source>MODBUS Data /hex</source>
        <translation>MODBUS data /hex</translation>
    </message>
    <message>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <source>Сервис</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Отладочный режим</source>
        <translation>Debug mode</translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Открыть файл прошивки</source>
        <translation>Open a firmware file</translation>
    </message>
    <message>
        <source>Файл:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>DownLoad</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Загрузить прошивку </source>
        <translation>Download the firmware</translation>
    </message>
    <message>
        <source>Сохранить настройки</source>
        <translation>Keep the settings</translation>
    </message>
    <message>
        <source>Настройки не считаны: %1</source>
        <translation>Settings not read: %1</translation>
    </message>
    <message>
        <source>Настройки не сохранены: %1</source>
        <translation>Settings not saved: %1</translation>
    </message>
    <message>
        <source>Загрузчик не ответил: %1; настройки в %2</source>
        <translation>The bootloader did not answer: %1; settings in %2</translation>
    </message>
    <message>
        <source>%1; настройки в %2</source>
        <translation>%1; settings in %2</translation>
    </message>
    <message>
        <source>Модем не ответил после загрузки; настройки в %1</source>
        <translation>No answer after the download; settings in %1</translation>
    </message>
    <message>
        <source>Настройки не записаны: %1; настройки в %2</source>
        <translation>Settings not written back: %1; settings in %2</translation>
    </message>
    <message>
        <source>Восстановлено: %1; не восстановлено: %2; настройки в %3</source>
        <translation>Restored: %1; not restored: %2; settings in %3</translation>
    </message>
    <message>
        <source>Настройки сохранились при загрузке</source>
        <translation>The settings survived the download</translation>
    </message>
    <message>
        <source>Настройки восстановлены: %1</source>
        <translation>Settings restored: %1</translation>
    </message>
    <message>
        <source>DownLoad Progress [Row-%] :</source>
        <translation>DownLoad Progress [Row-%] :</translation>
    </message>
    <message>
        <source>BootLoader:</source>
        <translation>BootLoader:</translation>
    </message>
    <message>
        <source>Проверка обмена</source>
        <translation>Link test</translation>
    </message>
    <message>
        <source>Записать / считать значение </source>
        <translation>Write / read back a value</translation>
    </message>
    <message>
        <source>[TEST]</source>
        <translation>[TEST]</translation>
    </message>
    <message>
        <source>Перезапуск устройства</source>
        <translation>Device restart</translation>
    </message>
    <message>
        <source>Boot Mode</source>
        <translation>Boot Mode</translation>
    </message>
    <message>
        <source>RESET</source>
        <translation>RESET</translation>
    </message>
    <message>
        <source>Слушать порт</source>
        <translation>Port listener</translation>
    </message>
    <message>
        <source>Режим ECHO</source>
        <translation>ECHO mode</translation>
    </message>
    <message>
        <source>Включен / Отключен</source>
        <translation>On / Off</translation>
    </message>
    <message>
        <source>Период проверки данных, мсек</source>
        <translation>Data check period, ms</translation>
    </message>
    <message>
        <source>Ожидание, мсек</source>
        <translation>Read wait, ms</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>[START]</source>
        <translation>[START]</translation>
    </message>
    <message>
        <source>Интеграции</source>
        <translation>Integrations</translation>
    </message>
    <message>
        <source>Отправка данных в модем (*Chirpstack REST API)</source>
        <translation>Data to the modem (*ChirpStack REST API)</translation>
    </message>
    <message>
        <source>Rest API Server</source>
        <translation>REST API server</translation>
    </message>
    <message>
        <source>REST API URL</source>
        <translation>REST API URL</translation>
    </message>
    <message>
        <source>JWT TOKEN</source>
        <translation>JWT TOKEN</translation>
    </message>
    <message>
        <source>Devices {/devices}</source>
        <translation>Devices {/devices}</translation>
    </message>
    <message>
        <source>{GET}</source>
        <translation>{GET}</translation>
    </message>
    <message>
        <source>Send Data {/queue}</source>
        <translation>Send Data {/queue}</translation>
    </message>
    <message>
        <source>Data (hex: FF FF FF ..)</source>
        <translation>Data (hex: FF FF FF ..)</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>3 (прозр.модем)</source>
        <translation>3 (transparent)</translation>
    </message>
    <message>
        <source>Confirm message</source>
        <translation>Confirm message</translation>
    </message>
    <message>
        <source>{SEND}</source>
        <translation>{SEND}</translation>
    </message>
    <message>
        <source>Read Data {/events}</source>
        <translation>Read Data {/events}</translation>
    </message>
    <message>
        <source>Выберите файл прошивки</source>
        <translation>Choose a firmware file</translation>
    </message>
    <message>
        <source>Файл прошивки  (*.xeh)|*.xeh</source>
        <translation>Firmware file  (*.xeh)|*.xeh</translation>
    </message>
    <message>
        <source>Выберите файл прошивки (ROOTMODE)</source>
        <translation>Choose a firmware file (ROOTMODE)</translation>
    </message>
    <message>
        <source>Файл прошивки  (*.hex*.xeh)|*.hex;*.xeh</source>
        <translation>Firmware file  (*.hex*.xeh)|*.hex;*.xeh</translation>
    </message>
    <message>
        <source>Выберите файл прошивки (RECREATE-&gt;.xeh)</source>
        <translation>Choose a firmware file (RECREATE-&gt;.xeh)</translation>
    </message>
    <message>
        <source>Недопустимое значение параметра ECHO режима (&lt;5 мс)</source>
        <translation>Invalid ECHO mode setting (&lt;5 ms)</translation>
    </message>
    <message>
        <source>Недопустимое значение параметра ECHO режима (ожидание &gt;500 мс)</source>
        <translation>Invalid ECHO mode setting (wait &gt;500 ms)</translation>
    </message>
</context>
</TS>
