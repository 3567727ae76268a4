// The process-wide instance of a certificate class: created by the first getInstance (start-up
// creates every one before requests run, so no lock), deleted by destroyInstance.
#ifndef VASA_SINGLETON_H
#define VASA_SINGLETON_H

template <typename T>
class VasaSingleton {
public:
    static T *getInstance() {
        if (!m_Instance) m_Instance = new T();
        return m_Instance;
    }
    static void destroyInstance() {
        delete m_Instance;
        m_Instance = nullptr;
    }

protected:
    VasaSingleton() = default;
    ~VasaSingleton() = default;

private:
    static inline T *m_Instance = nullptr;
};

#endif
