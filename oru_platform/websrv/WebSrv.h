#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/Error.h"
#include "parser/OruRecords.h"
#include "struct/ActiveObject.h"

// The control interface: a loopback HTTP/1.1 server on a thread of its own, serving one
// connection at a time through HttpConnection and answering through the registered
// callbacks. Listens on the first free port of ten from the host application's base port.
class WebSrv : public ActiveObject {
public:
    using PortMap = std::map<std::string, OruDefaultPort>;
    using ConfigCB = std::function<Error(OruConfig&)>;
    using GetStreamInformationsCB = std::function<Error(std::vector<OruStreamInformationWithPreview>&)>;
    using StartStreamCB = std::function<Error(OruStreamInformationWithId&)>;
    using StopStreamsCB = std::function<Error()>;
    using StatusCB = std::function<Error(std::vector<OruStatus>&)>;
    using PreviewsCB = std::function<Error(OruPreviewsInformation&)>;
    using PluginInformationCB = std::function<Error(OruPluginInformation&)>;
    using StatisticsCB = std::function<Error(std::vector<OruPipelineStatistics>&)>;

    WebSrv();
    // Base ports by host application (the default map holds the three hosts).
    explicit WebSrv(PortMap basePorts);
    ~WebSrv() override;

    int Initialize(const std::string& ip, const std::string& hostApplication);
    int Initialize(const std::string& ip, unsigned short port);
    void Start();
    // Sets the terminated flag and stops the event loop; does not wait (see Join).
    void Terminate();
    // Waits for the server thread; idempotent.
    void Join();
    int GetCount();

    void RegisterConfigCB(ConfigCB cb) { configCB_ = std::move(cb); }
    void RegisterGetStreamInformationsCB(GetStreamInformationsCB cb) { streamInformationsCB_ = std::move(cb); }
    void RegisterStartStreamCB(StartStreamCB cb) { startCB_ = std::move(cb); }
    void RegisterStopStreamsCB(StopStreamsCB cb) { stopCB_ = std::move(cb); }
    void RegisterStatusCB(StatusCB cb) { statusCB_ = std::move(cb); }
    void RegisterPreviewsCB(PreviewsCB cb) { previewsCB_ = std::move(cb); }
    void RegisterPluginInformationCB(PluginInformationCB cb) { pluginInformationCB_ = std::move(cb); }
    void RegisterStatisticsCB(StatisticsCB cb) { statisticsCB_ = std::move(cb); }

    Error HandleConfigRequest(OruConfig& config);
    Error HandleGetStreamInformationsRequest(std::vector<OruStreamInformationWithPreview>& list);
    Error HandleStartStreamRequest(OruStreamInformationWithId& stream);
    Error HandleStopStreamsRequest();
    Error HandleStatusRequest(std::vector<OruStatus>& list);
    Error HandlePreviewsRequest(OruPreviewsInformation& info);
    Error HandlePluginInformationRequest(OruPluginInformation& info);
    Error HandleStatisticsRequest(std::vector<OruPipelineStatistics>& list);
    Error HandleNodeExporterMetricsRequest(std::string& out, std::string port);
    Error HandleApiVersionRequest(std::string& out);

    // The port being served, 0 until listening.
    unsigned short ListeningPort() const { return listeningPort_; }
    // Ports of the two local metrics exporters ("9101" and "9182").
    void SetExporterPorts(std::string node, std::string windows);
    const std::string& NodeExporterPort() const { return nodeExporterPort_; }
    const std::string& WindowsExporterPort() const { return windowsExporterPort_; }
    // Upper bound of one exporter fetch (2000 ms).
    void SetExporterTimeout(std::chrono::milliseconds timeout) { exporterTimeout_ = timeout; }
    // Whether an origin ("null" or a foreign http(s) one) is listed in the host
    // application's preference file.
    bool IsOriginListed(const std::string& origin) const;

private:
    void run();
    void serve(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ip::tcp::socket& socket);
    void runLoop();
    void httpServer(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ip::tcp::socket& socket);

    PortMap portMap_;
    std::atomic<bool> terminated_{false};
    std::unique_ptr<std::thread> serverThread_;
    boost::asio::ip::address address_;
    unsigned short port_ = 0;
    std::int32_t counter_ = 0;
    std::string hostApplication_;
    ConfigCB configCB_;
    GetStreamInformationsCB streamInformationsCB_;
    StartStreamCB startCB_;
    StopStreamsCB stopCB_;
    StatusCB statusCB_;
    PreviewsCB previewsCB_;
    PluginInformationCB pluginInformationCB_;
    StatisticsCB statisticsCB_;
    boost::asio::io_context ioc_{1};

    bool initialized_ = false;
    std::mutex joinLock_;
    std::atomic<unsigned short> listeningPort_{0};
    std::string nodeExporterPort_ = "9101";
    std::string windowsExporterPort_ = "9182";
    std::chrono::milliseconds exporterTimeout_{2000};
};
