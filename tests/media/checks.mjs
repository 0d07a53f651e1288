// The five checks in the app's own engine, with virtual devices.
export default {};
