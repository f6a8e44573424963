/** A city a flight can leave from or go to. */
export interface FlightCity {
  /** Airport code: three capital letters; identifies the city. */
  code: string;
  name: string;
  country: string;
  /** Decimal degrees, north positive. */
  lat: number;
  /** Decimal degrees, east positive. */
  lng: number;
  /** The streak, in days, at which the city opens as a destination. */
  requiredStreak: number;
}

/**
 * The fixed cities, in their fixed order: the first is the default departure,
 * the fifth the default destination, and the order settles which destination
 * replaces one that becomes the departure.
 */
export const flightCities: readonly FlightCity[] = [
  { code: "CMB", name: "Colombo", country: "Sri Lanka", lat: 7.1808, lng: 79.8841, requiredStreak: 0 },
  { code: "BOM", name: "Mumbai", country: "India", lat: 19.0896, lng: 72.8656, requiredStreak: 0 },
  { code: "DEL", name: "Delhi", country: "India", lat: 28.5562, lng: 77.1, requiredStreak: 0 },
  { code: "BLR", name: "Bengaluru", country: "India", lat: 13.1986, lng: 77.7066, requiredStreak: 0 },
  { code: "SIN", name: "Singapore", country: "Singapore", lat: 1.3644, lng: 103.9915, requiredStreak: 0 },
  { code: "BKK", name: "Bangkok", country: "Thailand", lat: 13.69, lng: 100.7501, requiredStreak: 3 },
  { code: "HKG", name: "Hong Kong", country: "China", lat: 22.308, lng: 113.9185, requiredStreak: 3 },
  { code: "NRT", name: "Tokyo", country: "Japan", lat: 35.7647, lng: 140.3864, requiredStreak: 7 },
  { code: "ICN", name: "Seoul", country: "South Korea", lat: 37.4602, lng: 126.4407, requiredStreak: 7 },
  { code: "SYD", name: "Sydney", country: "Australia", lat: -33.9399, lng: 151.1753, requiredStreak: 14 },
  { code: "DXB", name: "Dubai", country: "UAE", lat: 25.2532, lng: 55.3657, requiredStreak: 21 },
  { code: "IST", name: "Istanbul", country: "Turkey", lat: 41.2753, lng: 28.7519, requiredStreak: 21 },
  { code: "CAI", name: "Cairo", country: "Egypt", lat: 30.1219, lng: 31.4056, requiredStreak: 30 },
  { code: "LHR", name: "London", country: "UK", lat: 51.47, lng: -0.4543, requiredStreak: 60 },
  { code: "CDG", name: "Paris", country: "France", lat: 49.0097, lng: 2.5479, requiredStreak: 60 },
  { code: "FCO", name: "Rome", country: "Italy", lat: 41.8003, lng: 12.2389, requiredStreak: 75 },
  { code: "JFK", name: "New York", country: "USA", lat: 40.6413, lng: -73.7781, requiredStreak: 90 },
  { code: "LAX", name: "Los Angeles", country: "USA", lat: 33.9416, lng: -118.4085, requiredStreak: 90 },
  { code: "SFO", name: "San Francisco", country: "USA", lat: 37.6213, lng: -122.379, requiredStreak: 120 },
  { code: "GRU", name: "São Paulo", country: "Brazil", lat: -23.4356, lng: -46.4731, requiredStreak: 150 },
  { code: "HNL", name: "Honolulu", country: "USA", lat: 21.3187, lng: -157.9225, requiredStreak: 180 },
];

export function cityByCode(code: string | null | undefined): FlightCity | undefined {
  return flightCities.find((city) => city.code === code);
}

/** A city is locked as a destination while the streak is below its requirement. */
export function isLocked(city: Pick<FlightCity, "requiredStreak">, streak: number): boolean {
  return streak < city.requiredStreak;
}
