// The page's time-series line charts (the dashboard's hash rate, a device's
// history): Chart.js set up once, and a Svelte action that draws a chart at its
// first configuration and updates it in place, without animation, afterwards.
import {
  Chart,
  Filler,
  Legend,
  LineController,
  LineElement,
  LinearScale,
  PointElement,
  TimeScale,
  Tooltip,
  type ChartConfiguration,
  type ChartOptions,
  type TooltipItem,
} from "chart.js";
import "chartjs-adapter-date-fns";
import { chartColours } from "../dashboard/chartColours";

Chart.register(LineController, LineElement, PointElement, LinearScale, TimeScale, Filler, Tooltip, Legend);

export type TimePoint = { x: number; y: number };
export type LineChartConfig = ChartConfiguration<"line", TimePoint[]>;
type Colours = ReturnType<typeof chartColours>;

// What both charts share: sized by their box, a time axis beside their own value
// axes, tooltips for every series at the pointer, titled with the local date and time.
export function timeChartOptions(
  c: Colours,
  chart: {
    maxTicks: number;
    axes: NonNullable<ChartOptions<"line">["scales"]>;
    label?: (item: TooltipItem<"line">) => string;
    legend?: boolean;
  },
): ChartOptions<"line"> {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: false,
    interaction: { mode: "index", intersect: false },
    scales: {
      x: { type: "time", ticks: { maxTicksLimit: chart.maxTicks, color: c.text }, grid: { color: c.grid } },
      ...chart.axes,
    },
    plugins: {
      legend: { display: chart.legend ?? false, labels: { color: c.text, boxWidth: 10, font: { size: 10 } } },
      tooltip: {
        callbacks: {
          title: (items) => new Date(items[0].parsed.x ?? 0).toLocaleString(),
          ...(chart.label ? { label: chart.label } : {}),
        },
      },
    },
  };
}

// use:lineChart={config}: nothing is drawn while the configuration is null.
export function lineChart(canvas: HTMLCanvasElement, config: LineChartConfig | null) {
  let chart: Chart<"line", TimePoint[]> | null = null;
  function draw(next: LineChartConfig | null): void {
    if (!next) return;
    if (!chart) {
      chart = new Chart(canvas, next);
      return;
    }
    chart.data = next.data;
    chart.options = next.options ?? {};
    chart.update("none");
  }
  draw(config);
  return {
    update: draw,
    destroy(): void {
      chart?.destroy();
      chart = null;
    },
  };
}
