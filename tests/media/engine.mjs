// The web engine around the page: device ids across restarts, a web process that dies.
export default {};
