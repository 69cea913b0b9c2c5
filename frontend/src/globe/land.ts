// Land outlines of the globe from the bundled world-atlas 1:110m land layer,
// as rings of unit vectors (computed once).
import { feature } from "topojson-client";
import type { Topology, GeometryObject } from "topojson-specification";
import land from "world-atlas/land-110m.json";
import { toVector, type Vec3 } from "./sphere";

const degree = Math.PI / 180;
let rings: Vec3[][] | null = null;

export function landRings(): Vec3[][] {
  if (rings) return rings;
  const topology = land as unknown as Topology<{ land: GeometryObject }>;
  const shape = feature(topology, topology.objects.land) as unknown as GeoJSON.FeatureCollection | GeoJSON.Feature;
  const features = "features" in shape ? shape.features : [shape];
  rings = [];
  for (const item of features) {
    const geometry = item.geometry;
    const polygons =
      geometry.type === "MultiPolygon" ? geometry.coordinates : geometry.type === "Polygon" ? [geometry.coordinates] : [];
    for (const polygon of polygons) {
      for (const ring of polygon) rings.push(ring.map(([lon, lat]) => toVector(lat * degree, lon * degree)));
    }
  }
  return rings;
}
