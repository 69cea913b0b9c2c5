// The device chart's series: temperature and power on the left axis, the
// device's own hash rate on the right in the unit its maximum calls for.
import type { DevicePoint } from "../../api";
import { chartUnit } from "../../dashboard/chartUnit";

export interface DeviceSeries {
  temp: { x: number; y: number }[];
  power: { x: number; y: number }[];
  hashrate: { x: number; y: number }[];
  unit: string;
  divisor: number;
}

export function deviceSeries(points: readonly DevicePoint[]): DeviceSeries {
  const { divisor, label } = chartUnit(Math.max(0, ...points.map((p) => p.h)));
  return {
    temp: points.map((p) => ({ x: p.t * 1000, y: p.temp })),
    power: points.map((p) => ({ x: p.t * 1000, y: p.power })),
    hashrate: points.map((p) => ({ x: p.t * 1000, y: p.h / divisor })),
    unit: label,
    divisor,
  };
}

// A time axis needs two moments.
export function hasDeviceData(points: readonly DevicePoint[]): boolean {
  return new Set(points.map((p) => p.t)).size >= 2;
}
