<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CScanStatus</name>
    <message>
        <source>共 %1 个片段 · 未保留 %2 个</source>
        <translation>Fragments: %1 · not kept: %2</translation>
    </message>
    <message>
        <source>未保留：%1 个小于最小大小，%2 个不在时间范围内，%3 个只有一个时间点</source>
        <translation>Not kept: %1 below the minimum size, %2 outside the time window, %3 with a single time stamp</translation>
    </message>
    <message>
        <source>扫描中</source>
        <translation>Scanning</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>扫描完成</source>
        <translation>Scan complete</translation>
    </message>
    <message>
        <source>扫描出错：%1</source>
        <translation>Scan error: %1</translation>
    </message>
    <message>
        <source>%1 个片段 · %2 MB/s · 已用 %3 · 剩余 %4</source>
        <translation>Fragments: %1 · %2 MB/s · elapsed %3 · left %4</translation>
    </message>
    <message>
        <source>扫描源与扫描时不同，未读取</source>
        <translation>source differs from the one scanned, not read</translation>
    </message>
    <message>
        <source>无法读取扫描源</source>
        <translation>cannot read the source</translation>
    </message>
    <message>
        <source>扫描记录保存失败</source>
        <translation>the scan store cannot be written</translation>
    </message>
</context>
<context>
    <name>CTableModel</name>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>录像机索引记载此片段：通道 %1 即其摄像机号</source>
        <translation>The recorder&apos;s index describes this fragment: channel %1 is its camera</translation>
    </message>
    <message>
        <source>录像机索引未记载此片段（无索引、索引损坏，或是被覆盖、删除的录像）</source>
        <translation>The recorder&apos;s index does not describe this fragment (no index, a damaged index, or overwritten or deleted video)</translation>
    </message>
</context>
<context>
    <name>CompanyContacts</name>
    <message>
        <source>技术支持</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>邮箱：%1</source>
        <translation>Email: %1</translation>
    </message>
    <message>
        <source>使用说明见 README.md</source>
        <translation>Instructions: see README.md</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>VistrelWFS监控数据恢复</source>
        <translation>Vistrel WFS Video Recovery</translation>
    </message>
</context>
<context>
    <name>MergeWidegt</name>
    <message>
        <source>合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>把结果表中的片段拖到这里，
按列表顺序合并成一个文件</source>
        <translation>Drag fragments here from the results table;
they are merged into one file in list order</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>不能写入该文件：%1</source>
        <translation>Cannot write this file: %1</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>正在导出...</source>
        <translation>Exporting...</translation>
    </message>
    <message>
        <source>导出失败：扫描记录中读不到要导出的片段，没有写入任何文件。</source>
        <translation>Export failed: the fragments to export cannot be read from the scan store. No file was written.</translation>
    </message>
    <message>
        <source>导出结束：%1 个片段未能写入，%2 个片段已写入。</source>
        <translation>Export ended. Fragments not written: %1; written: %2.</translation>
    </message>
    <message>
        <source>
原因：
%1</source>
        <translation>
Reasons:
%1</translation>
    </message>
    <message>
        <source>
另有 %1 个，详见 rozuzav.log。</source>
        <translation>
And %1 more: see rozuzav.log.</translation>
    </message>
    <message>
        <source>导出已停止：%1 个片段已写入。</source>
        <translation>Export stopped. Fragments written: %1.</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Export complete.</translation>
    </message>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>ScanUi</name>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>设置扫描参数</source>
        <translation>Scan settings</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>导出为MP4</source>
        <translation>Export as MP4</translation>
    </message>
    <message>
        <source>生成报告</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>返回首页</source>
        <translation>Start page</translation>
    </message>
    <message>
        <source>此扫描按 %1 开始，将按该版本继续扫描。</source>
        <translation>This scan was started as %1 and goes on with that version.</translation>
    </message>
    <message>
        <source>扫描源与扫描时不同：%1
读到的可能不是原始证据。仍要读取吗？</source>
        <translation>The source differs from the one scanned: %1
What is read may not be the original evidence. Read it anyway?</translation>
    </message>
    <message>
        <source>无法读取扫描源，不能扫描、播放或导出：%1</source>
        <translation>Cannot read the source, so nothing can be scanned, played or exported: %1</translation>
    </message>
    <message>
        <source>扫描源未打开，片段无法读取。
%1</source>
        <translation>The source is not open; its fragments cannot be read.
%1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>片段 %1 无法播放：扫描源未打开。
%2</source>
        <translation>Fragment %1 cannot be played: the source is not open.
%2</translation>
    </message>
    <message>
        <source>片段 %1 无法播放：扫描源上该片段所在的区域读不出（坏扇区，或扫描源比片段短）。</source>
        <translation>Fragment %1 cannot be played: the area of the source that holds it cannot be read (bad sectors, or the source is shorter than the fragment).</translation>
    </message>
    <message>
        <source>片段 %1 无法播放：扫描记录中读不到该片段（%2）。</source>
        <translation>Fragment %1 cannot be played: it cannot be read from the scan store (%2).</translation>
    </message>
    <message>
        <source>请先结束导出或合并导出！</source>
        <translation>Finish the export or merge first.</translation>
    </message>
    <message>
        <source>请等待报告生成完成！</source>
        <translation>Wait until the report is written.</translation>
    </message>
    <message>
        <source>返回首页？扫描结果保存在扫描历史中，可用“加载扫描历史”再次打开。</source>
        <translation>Back to the start page? The results stay in the scan history; &quot;Load history&quot; opens them again.</translation>
    </message>
    <message>
        <source>扫描已完成。要重新扫描相同的扫描源吗？
新的扫描将替换当前结果，当前结果保留为一份备份。</source>
        <translation>The scan is complete. Scan the same sources again?
The new scan replaces the current results, which are kept as a backup.</translation>
    </message>
    <message>
        <source>请先等待导出、合并或报告完成！</source>
        <translation>Wait until the export, merge or report is finished.</translation>
    </message>
    <message>
        <source>无法开始新的扫描：%1</source>
        <translation>Cannot start a new scan: %1</translation>
    </message>
    <message>
        <source>请先在表中选择要导出的片段。</source>
        <translation>Select the fragments to export in the table first.</translation>
    </message>
    <message>
        <source>请选择保存路径</source>
        <translation>Choose a destination folder</translation>
    </message>
    <message>
        <source>不能导出到该文件夹：%1</source>
        <translation>Cannot export into this folder: %1</translation>
    </message>
    <message>
        <source>目标文件夹中已有 %1 个同名文件，是否替换？</source>
        <translation>Files of the same names already in the folder: %1. Replace them?</translation>
    </message>
    <message>
        <source>请先停止扫描!</source>
        <translation>Stop the scan first.</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>报告 (*.html *.csv *.json)</source>
        <translation>Reports (*.html *.csv *.json)</translation>
    </message>
    <message>
        <source>报告已保存</source>
        <translation>Report saved.</translation>
    </message>
    <message>
        <source>报告保存失败：%1</source>
        <translation>The report could not be saved: %1</translation>
    </message>
    <message>
        <source>扫描记录保存失败，扫描已停止：%1</source>
        <translation>The scan store cannot be written; the scan has stopped: %1</translation>
    </message>
    <message>
        <source>边扫描边导出已关闭：不能导出到该文件夹：%1</source>
        <translation>Export while scanning is off: cannot export into this folder: %1</translation>
    </message>
    <message>
        <source>是否区分摄像机在扫描开始后不能更改，此扫描按开始时的设置继续。要更改，请重新扫描。</source>
        <translation>Whether cameras are kept apart cannot change once a scan has begun: this scan goes on as it began. Scan again to change it.</translation>
    </message>
</context>
<context>
    <name>SelectUi</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>可读写</source>
        <translation>Read-write</translation>
    </message>
    <message>
        <source>无法读取：%1</source>
        <translation>Unreadable: %1</translation>
    </message>
    <message>
        <source>无法打开 %1：%2。
请以 root 身份运行，或把用户加入 disk 组（sudo usermod -aG disk $USER）后重新登录。</source>
        <translation>Cannot open %1: %2.
Run as root, or add the user to the disk group (sudo usermod -aG disk $USER) and log in again.</translation>
    </message>
    <message>
        <source>VistrelWFS监控数据恢复</source>
        <translation>Vistrel WFS Video Recovery</translation>
    </message>
    <message>
        <source>软件版本：%1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>设置扫描参数</source>
        <translation>Scan settings</translation>
    </message>
    <message>
        <source>选择磁盘</source>
        <translation>Select disks</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select files</translation>
    </message>
    <message>
        <source>加载扫描历史</source>
        <translation>Load history</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>剩余空间</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>其他分区</source>
        <translation>Other volumes</translation>
    </message>
    <message>
        <source>请先勾选要扫描的磁盘或分区。</source>
        <translation>Tick the disks or partitions to scan first.</translation>
    </message>
    <message>
        <source>扫描源过多，扫描未开始。
原因：%1</source>
        <translation>Too many sources; the scan has not started.
Reason: %1</translation>
    </message>
    <message>
        <source>无法打开扫描源：%1
原因：%2
扫描未开始，请处理后重试。</source>
        <translation>Cannot open the source: %1
Reason: %2
The scan has not started; fix this and try again.</translation>
    </message>
    <message>
        <source>大小为 0 或无法取得大小</source>
        <translation>its size is 0 or cannot be determined</translation>
    </message>
    <message>
        <source>打开记录文件失败!</source>
        <translation>Cannot open the scan store.</translation>
    </message>
    <message>
        <source>记录扫描任务失败，扫描未开始。
原因：%1</source>
        <translation>The scan task could not be recorded; the scan has not started.
Reason: %1</translation>
    </message>
    <message>
        <source>打开记录文件失败!
错误码:%1</source>
        <translation>Cannot open the scan store.
Error code: %1</translation>
    </message>
    <message>
        <source>无法打开扫描历史：%1</source>
        <translation>Cannot open the scan history: %1</translation>
    </message>
    <message>
        <source>未找到录像机索引：扫描照常进行，但片段不标摄像机号。</source>
        <translation>No recorder index found: the scan works as usual, but fragments carry no camera number.</translation>
    </message>
    <message>
        <source>录像机索引（%1）无法使用，扫描时不采用：片段不标摄像机号。</source>
        <translation>The recorder index (%1) cannot be used and is left out of the scan: fragments carry no camera number.</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>录像机索引 %1：%2 路摄像机，%3 段录像，最早 %4，最晚 %5</source>
        <translation>Recorder index %1: %2 cameras, %3 recordings, first %4, last %5</translation>
    </message>
    <message>
        <source>（另有 %1 处问题）</source>
        <translation> (%1 problems besides)</translation>
    </message>
    <message>
        <source>无法读取 %1，不知其录像机索引：%2</source>
        <translation>Cannot read %1, so its recorder index is unknown: %2</translation>
    </message>
</context>
<context>
    <name>SelectVideoTypeD</name>
    <message>
        <source>选择监控类型</source>
        <translation>Choose the recorder type</translation>
    </message>
    <message>
        <source>WFS存在多种编码版本，请选择相应的版本</source>
        <translation>Choose the recorder&apos;s WFS encoding version</translation>
    </message>
    <message>
        <source>0.4版</source>
        <translation>WFS 0.4</translation>
    </message>
    <message>
        <source>0.3版</source>
        <translation>WFS 0.3</translation>
    </message>
    <message>
        <source>0.2版</source>
        <translation>WFS 0.2</translation>
    </message>
</context>
<context>
    <name>SetExportInfo</name>
    <message>
        <source>设置扫描参数</source>
        <translation>Scan settings</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>固定最小片段大小</source>
        <translation>Fixed minimum fragment size</translation>
    </message>
    <message>
        <source>限制保存</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>扫描中导出</source>
        <translation>Export while scanning</translation>
    </message>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请选择保存路径</source>
        <translation>Choose a destination folder</translation>
    </message>
    <message>
        <source>参数设置错误</source>
        <translation>The end time lies before the start time.</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Settings saved.</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>…</translation>
    </message>
    <message>
        <source>时间范围 %1 至 %2</source>
        <translation>time window %1 – %2</translation>
    </message>
    <message>
        <source>边扫描边导出到 %1</source>
        <translation>export while scanning to %1</translation>
    </message>
    <message>
        <source>最小片段 %1 字节</source>
        <translation>minimum fragment %1 bytes</translation>
    </message>
    <message>
        <source>扫描参数：%1</source>
        <translation>Scan settings: %1</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>录像机把各路摄像机的录像分块交错写入磁盘。勾选时每路摄像机的录像单独成片段，不会把两路摄像机拼接在一起；不勾选时按旧方式把相连的帧合为一个片段。</source>
        <translation>Recorders write the cameras&apos; video in blocks that take turns on the disk. Checked, each camera&apos;s video becomes fragments of its own and two cameras are never joined; unchecked, adjoining frames make one fragment, as before.</translation>
    </message>
    <message>
        <source>区分摄像机（每路摄像机单独成片段）</source>
        <translation>Cameras apart (each camera in fragments of its own)</translation>
    </message>
    <message>
        <source>不区分摄像机</source>
        <translation>cameras not kept apart</translation>
    </message>
</context>
<context>
    <name>TitleBg</name>
    <message>
        <source>VistrelWFS监控数据恢复</source>
        <translation>Vistrel WFS Video Recovery</translation>
    </message>
    <message>
        <source>扫描正在进行。关闭程序将停止扫描并保存扫描位置，之后可用“加载扫描历史”继续。
是否关闭程序?</source>
        <translation>A scan is running. Closing the program stops it and saves where it got to; &quot;Load history&quot; goes on with it later.
Close the program?</translation>
    </message>
    <message>
        <source>是否关闭程序?</source>
        <translation>Close the program?</translation>
    </message>
    <message>
        <source>提示 </source>
        <translation>Notice</translation>
    </message>
</context>
</TS>
